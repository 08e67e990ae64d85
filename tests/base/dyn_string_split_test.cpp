/*
 * Checks the DynString operations that cut a piece out of a text, and the coloured console output.
 * The cutting cases are tables of input and expected piece, with the empty text standing for
 * "nothing found". Long inputs then go through the same operations, and a recording console shows
 * what reaches the screen and in which colours.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/dyn_string.h"
#include "platform/console.h"

namespace trevlo::base {
namespace {

struct SplitCase {
  const char* text;
  char c;
  const char* expected;
};

// AfterLastChar ignores a separator that ends the text and splits at the one before it: "A\B\"
// gives "B\", and "A\\" gives "\". A NUL as the separator does not match the terminator, so both
// operations return an empty text for it.
TEST(DynStringSplitTest, AfterCharAndAfterLastChar) {
  const SplitCase afterChar[] = {
      {"A\\B\\C", '\\', "B\\C"}, {"ABC", '\\', ""}, {"AB\\", '\\', ""}, {"", '\\', ""},
      {"ABC", '\0', ""},
  };
  for (const SplitCase& c : afterChar) {
    EXPECT_EQ(DynString(c.text).AfterChar(c.c).View(), c.expected) << c.text;
  }
  const SplitCase afterLast[] = {
      {"A\\B\\C", '\\', "C"}, {"A\\B\\", '\\', "B\\"}, {"A\\\\", '\\', "\\"}, {"\\", '\\', ""},
      {"ABC", '\\', ""},      {"\\ABC", '\\', "ABC"},  {"ABC", '\0', ""},
  };
  for (const SplitCase& c : afterLast) {
    EXPECT_EQ(DynString(c.text).AfterLastChar(c.c).View(), c.expected) << c.text;
  }
}

// A text without the separator is one token, and a NUL separator likewise gives the whole text. A
// text made of separators alone has no token.
TEST(DynStringSplitTest, FirstTokenSkipsLeadingSeparators) {
  const SplitCase cases[] = {
      {"one,two", ',', "one"}, {",,one,two", ',', "one"}, {",,,", ',', ""},
      {"", ',', ""},           {"whole", ',', "whole"},   {"a b", '\0', "a b"},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(DynString(c.text).FirstToken(c.c).View(), c.expected) << c.text;
  }
}

// Closing characters directly behind the opening one are skipped, so "<>>a>" gives "a" and not an
// empty piece. If the closing character is missing, the piece runs to the end of the text.
TEST(DynStringSplitTest, BetweenQuotedAndAngled) {
  struct Case {
    const char* text;
    const char *quoted, *angled;
  };
  const Case cases[] = {
      {"name = \"Board X\" <tag>", "Board X", "tag"},
      {"\"\"x\"", "x", ""},
      {"\"open", "open", ""},
      {"<>>a>", "", "a"},
      {"none", "", ""},
      {"end\"", "", ""},
  };
  for (const Case& c : cases) {
    const DynString s(c.text);
    EXPECT_EQ(s.Quoted().View(), c.quoted) << c.text;
    EXPECT_EQ(s.Angled().View(), c.angled) << c.text;
  }
  EXPECT_EQ(DynString("[a]").Between('[', ']').View(), "a");
}

// The result has a lower-case "0x" in front whichever form came in, while the digits keep their
// case: "0X00ff" gives "0x00ff". One bad character, or no digit at all, empties the whole result.
TEST(DynStringSplitTest, HexDigitsAcceptsPrefixOrSuffix) {
  struct Case {
    const char *text, *expected;
  };
  const Case cases[] = {
      {"1Fh", "0x1F"}, {"0x1F", "0x1F"}, {"0X00ff", "0x00ff"}, {"1f", "0x1f"}, {"7H", "0x7"},
      {"0x1G", ""},    {"1Fhh", ""},     {"1h2", ""},          {"", ""},       {"0x", ""},
      {"h", ""},       {" 1F", ""},      {"-1", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DynString(c.text).HexDigits().View(), c.expected) << c.text;
  }
}

// The splitting operations take the whole text however long it is: none of them is
// limited to a 512-byte work area.
TEST(DynStringSplitTest, LongTextsAreSplitWhole) {
  // Head and tail differ in length and letter, so a piece taken from the wrong side or cut short
  // fails the comparison.
  const std::string tail(2000, 't');
  const std::string head(1500, 'h');
  const DynString path((head + "\\" + tail).c_str());
  EXPECT_EQ(path.AfterChar('\\').View(), tail);
  EXPECT_EQ(path.AfterLastChar('\\').View(), tail);
  EXPECT_EQ(path.FirstToken('\\').View(), head);
  EXPECT_EQ(DynString(("<" + tail + ">").c_str()).Angled().View(), tail);
  const std::string digits(1000, 'A');
  EXPECT_EQ(DynString((digits + "h").c_str()).HexDigits().View(), "0x" + digits);
}

// Stands in for the console by keeping the current colours and a list of the writes. It starts
// with text colour 7 on background 0.
class RecordingConsole : public platform::Console {
 public:
  void SetTextColour(std::uint8_t colour) override { text = colour; }
  void SetBackColour(std::uint8_t colour) override { back = colour; }
  std::uint8_t TextColour() const override { return text; }
  std::uint8_t BackColour() const override { return back; }
  // The view is copied into a string of its own, since the characters behind it may be gone by the
  // time the test looks.
  void Write(std::string_view written) override { writes.emplace_back(written); }

  std::uint8_t text = 7;
  std::uint8_t back = 0;
  std::vector<std::string> writes;
};

TEST(DynStringSplitTest, WriteColoredSetsTheAttributeThenWrites) {
  RecordingConsole console;
  // A background other than 0 beforehand shows that attribute 14 sets the background too, and not
  // just the text colour.
  console.back = 1;
  DynString("PASS\n\r").WriteColored(console, 14);
  EXPECT_EQ(console.text, 14);
  EXPECT_EQ(console.back, 0);
  ASSERT_EQ(console.writes.size(), 1U);
  EXPECT_EQ(console.writes[0], "PASS\n\r");

  // The low four bits are the text colour and the next ones the background: 0x1F gives 15 on 1.
  DynString("x").WriteColored(console, 0x1F);
  EXPECT_EQ(console.text, 15);
  EXPECT_EQ(console.back, 1);

  // An empty string leaves the console alone: the text colour stays 15 instead of becoming 4, and
  // no third write appears.
  DynString().WriteColored(console, 4);
  EXPECT_EQ(console.text, 15);
  EXPECT_EQ(console.writes.size(), 2U);
}

}  // namespace
}  // namespace trevlo::base
