/*
 * Runs one table of texts through a parser that reads decimal numbers, or hexadecimal ones behind
 * 0x or 0X, up to the caller's maximum. A sign, a blank, a bare prefix or a digit of the wrong
 * base gives nullopt, not the part read so far. Rows are independent, and the failure message
 * prints a row's inputs to single it out.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace trevlo::base {
namespace {

TEST(NumberText, DecimalOrPrefixedHexWithinTheLimit) {
  struct Case {
    std::string text;
    std::uint64_t max;
    // Characters that may stand among the digits: with an underscore listed, 1_000 reads as 1000.
    // One may also follow the prefix directly.
    std::string separators;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"255", 0xFF, "", 255},
      {"256", 0xFF, "", std::nullopt},
      {"0xff", 0xFF, "", 0xFF},
      {"0XFF", 0xFF, "", 0xFF},  // upper-case prefix and digits
      {"0x100", 0xFF, "", std::nullopt},
      {"0", 0, "", 0},
      {"18446744073709551615", UINT64_MAX, "", UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, "", std::nullopt},  // overflow by one
      {"0xFFFFFFFFFFFFFFFF", UINT64_MAX, "", UINT64_MAX},
      {"0x10000000000000000", UINT64_MAX, "", std::nullopt},  // overflow by one
      {"", UINT64_MAX, "", std::nullopt},
      {"0x", UINT64_MAX, "", std::nullopt},
      {"+1", UINT64_MAX, "", std::nullopt},
      {"-1", UINT64_MAX, "", std::nullopt},
      {" 1", UINT64_MAX, "", std::nullopt},
      {"1f", UINT64_MAX, "", std::nullopt},  // hexadecimal digits need the prefix
      {"0x0x1", UINT64_MAX, "", std::nullopt},
      {"1_000", UINT64_MAX, "", std::nullopt},
      {"1_000", UINT64_MAX, "_", 1000},
      {"0x_FFFF_FFFF", UINT64_MAX, "_", 0xFFFFFFFF},
      {"0x_", UINT64_MAX, "_", std::nullopt},   // separators are no digits
      {"_0x1", UINT64_MAX, "_", std::nullopt},  // the prefix comes first
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseNumber(c.text, c.max, c.separators), c.value)
        << c.text << " max " << c.max << " separators \"" << c.separators << '"';
}

}  // namespace
}  // namespace trevlo::base
