#include "base/shown_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace trevlo::base {
namespace {

TEST(ShownText, OnATerminalOnlyControlCharactersAreEscaped) {
  const struct {
    std::string_view text;
    std::string terminal;
  } cases[] = {
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
      {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      // Line ends and tabs lay text out; backslashes (DOS paths) and 8-bit text stay.
      {"C:\\UTIL\tTOOL\r\n", "C:\\UTIL\tTOOL\r\n"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSafe(c.text), c.terminal) << c.text;
    EXPECT_EQ(Shown(c.text, true), c.terminal);
    EXPECT_EQ(Shown(c.text, false), c.text);  // a file or a pipe gets the bytes
    std::ostringstream target;
    TerminalSafeOutput(target) << c.text << std::flush;
    EXPECT_EQ(target.str(), c.terminal);
  }
  // A quoted text escapes everything outside printable ASCII, with the same escapes.
  EXPECT_EQ(Escaped("a\\b\x1b\xc3"), "a\\x5Cb\\x1B\\xC3");
}

}  // namespace
}  // namespace trevlo::base
