/*
 * Checks two parsers and one formatter for hexadecimal text. The number parser reads a whole text
 * up to the caller's maximum and the byte parser pairs digits into bytes. Both answer nullopt for
 * text they refuse, which keeps a refusal apart from a value of 0 or no bytes. The formatter
 * writes a 0x prefix that neither parser accepts.
 */
#include "base/hex_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace trevlo::base {
namespace {

TEST(HexText, DigitsParseWholeTextsWithinTheLimit) {
  struct Case {
    std::string text;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"1f", 0xFF, 0x1F},
      {"1F", 0xFF, 0x1F},
      {"0001f", 0xFF, 0x1F},  // leading zeros are no digits of the value
      {"100", 0xFF, std::nullopt},
      {"0", 0, 0},
      {"1", 0, std::nullopt},
      {"ffffffffffffffff", UINT64_MAX, UINT64_MAX},
      {"10000000000000000", UINT64_MAX, std::nullopt},  // overflow
      {"", 0xFF, std::nullopt},
      {"0x1f", 0xFF, std::nullopt},
      {"-1", 0xFF, std::nullopt},
      {"1g", 0xFF, std::nullopt},
      {" 1", 0xFF, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseHexDigits(c.text, c.max), c.value) << c.text;
}

TEST(HexText, BytesSkipTheGivenBlanksAnywhereAndRefuseALoneDigit) {
  using Bytes = std::vector<std::uint8_t>;
  EXPECT_EQ(ParseHexBytes("24 50 4d 49"), (Bytes{0x24, 0x50, 0x4D, 0x49}));
  EXPECT_EQ(ParseHexBytes("2450 4D49"), (Bytes{0x24, 0x50, 0x4D, 0x49}));
  // Blanks are dropped before digits are paired, so the digits around this one form the single
  // byte 0x24.
  EXPECT_EQ(ParseHexBytes("2 4"), (Bytes{0x24}));
  EXPECT_EQ(ParseHexBytes(""), Bytes{});
  EXPECT_EQ(ParseHexBytes("245"), std::nullopt);
  EXPECT_EQ(ParseHexBytes("24\t50"), std::nullopt);
  EXPECT_EQ(ParseHexBytes("24\t50\n", " \t\n"), (Bytes{0x24, 0x50}));
  EXPECT_EQ(ParseHexBytes("0x24"), std::nullopt);
}

TEST(HexText, TheProgramsFormIsPrefixedUpperCaseAndPadded) {
  EXPECT_EQ(HexText(0x1A, 2), "0x1A");
  EXPECT_EQ(HexText(0x1A, 4), "0x001A");
  // The width is a minimum: five digits stay whole although two were asked for.
  EXPECT_EQ(HexText(0x12345, 2), "0x12345");
  EXPECT_EQ(HexText(UINT64_MAX, 16), "0xFFFFFFFFFFFFFFFF");
}

}  // namespace
}  // namespace trevlo::base
