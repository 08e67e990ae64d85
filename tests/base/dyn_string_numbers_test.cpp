/*
 * Checks the conversions between DynString and numbers in both directions. Rendering cases go
 * through one shared helper that compares the text and its declared length. Parsing comes in two
 * kinds: a lenient one that takes the leading part it understands, and a strict one that returns
 * the caller's fallback unless the whole text is a number.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "base/dyn_string.h"

namespace trevlo::base {
namespace {

struct RenderCase {
  DynString rendered;
  const char* expected;
};

// Comparing Length with TextLength shows that a rendered number declares just its own characters,
// unlike the result of Format, which declares its whole work buffer.
void ExpectRendered(const std::vector<RenderCase>& cases) {
  for (const RenderCase& c : cases) {
    EXPECT_EQ(c.rendered.View(), c.expected);
    EXPECT_EQ(c.rendered.Length(), c.rendered.TextLength()) << c.expected;
  }
}

// The width given to HexN is a minimum that stops at eight digits: 0xABC with width 2 stays "ABC",
// and 0x1234 with width 12 gives "00001234". Decimal shows its argument as unsigned 32-bit, so a
// 16-bit -1 is sign-extended first and comes out as 4294967295.
TEST(DynStringNumbersTest, RendersFixedAndMinimalForms) {
  ExpectRendered({
      {DynString::Describe8(255), "0xFF (255)"},
      {DynString::Describe16(2014), "0x07DE (2014)"},
      {DynString::Describe32(0xDEADBEEF), "0xDEADBEEF (3735928559)"},
      {DynString::Bits8(5), "00000101"},
      {DynString::Bits16(0x8001), "1000000000000001"},
      {DynString::Bits32(0x80000000), "10000000000000000000000000000000"},
      {DynString::Hex2(0x0A), "0A"},
      {DynString::Hex4(0xBEEF), "BEEF"},
      {DynString::Hex8(0x1F), "0000001F"},
      {DynString::HexN(0xABC, 2), "ABC"},
      {DynString::HexN(0xA, 4), "000A"},
      {DynString::HexN(0, 0), "0"},
      {DynString::HexN(0x1234, 12), "00001234"},
      {DynString::PrefixedHex2(1), "0x01"},
      {DynString::PrefixedHex4(0x1F), "0x001F"},
      {DynString::PrefixedHex8(0xFFFFFFFF), "0xFFFFFFFF"},
      {DynString::Decimal(0U), "0"},
      {DynString::Decimal(4294967295U), "4294967295"},
      {DynString::Decimal(static_cast<std::uint8_t>(255)), "255"},
      {DynString::Decimal(static_cast<std::int16_t>(-1)), "4294967295"},
      {DynString::Decimal(static_cast<std::uint16_t>(65535)), "65535"},
      {DynString::Octal(8), "10"},
      {DynString::Octal(0), "0"},
      {DynString::Octal(0xFFFFFFFF), "37777777777"},
  });
}

// Radix 10 shows the sign, while radix 16 shows the bits at the argument's own width: -1 is "FFFF"
// from 16 bits and "FFFFFFFF" from 32. Radixes 1 and 37 lie just outside the accepted range of 2
// to 36 and give an empty text.
TEST(DynStringNumbersTest, RendersInAnyRadix) {
  ExpectRendered({
      {DynString(static_cast<std::int16_t>(-1), 10), "-1"},
      {DynString(static_cast<std::int16_t>(-1), 16), "FFFF"},
      {DynString(static_cast<std::int16_t>(-32768), 10), "-32768"},
      {DynString(-1, 16), "FFFFFFFF"},
      {DynString(INT32_MIN, 10), "-2147483648"},
      {DynString(255U, 2), "11111111"},
      {DynString(35U, 36), "Z"},
      {DynString(0, 8), "0"},
      {DynString(5, 1), ""},
      {DynString(5, 37), ""},
  });
}

// A leading "0x" selects base 16 and a leading 0 base 8, so "017" is 15 and "09" stops at the 9
// with value 0. A minus sign wraps modulo 2^32, whereas a value too large stays at 0xFFFFFFFF.
TEST(DynStringNumbersTest, ToNumberFollowsAutomaticBase) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"42", 42},
      {"0x1F", 31},
      {"0X1f", 31},
      {"017", 15},
      {"0", 0},
      {"", 0},
      {"12a", 12},
      {"  7", 7},
      {"\t+9", 9},
      {"-1", 0xFFFFFFFF},
      {"-2", 0xFFFFFFFE},
      {"0x", 0},
      {"0xG", 0},
      {"09", 0},
      {"4294967295", 0xFFFFFFFF},
      {"4294967296", 0xFFFFFFFF},
      {"99999999999999999999999", 0xFFFFFFFF},
      {"--1", 0},
      {"x", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DynString(c.text).ToNumber(), c.value) << c.text;
  }
}

// Leading blanks, signs and trailing characters all lead to the fallback 7 here. Octal still
// applies: "012" is 10.
TEST(DynStringNumbersTest, ToNumberOrWantsAWellFormedNumber) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"12a", 7},  {"012", 10},  {"12", 12}, {"", 7},   {"0x", 7},
      {"0x1G", 7}, {"0x1f", 31}, {" 12", 7}, {"-3", 7}, {"1.5", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DynString(c.text).ToNumberOr(7U), c.value) << c.text;
  }
  // A signed fallback is sign-extended to 32 bits before it is returned.
  EXPECT_EQ(DynString("bad").ToNumberOr(static_cast<std::int16_t>(-1)), 0xFFFFFFFF);
  EXPECT_EQ(DynString("bad").ToNumberOr(-2), 0xFFFFFFFE);
}

TEST(DynStringNumbersTest, RealConversions) {
  EXPECT_DOUBLE_EQ(DynString("1.5").ToReal(), 1.5);
  EXPECT_DOUBLE_EQ(DynString("3.25x").ToReal(), 3.25);
  EXPECT_DOUBLE_EQ(DynString("abc").ToReal(), 0.0);

  struct Case {
    const char* text;
    double value;
  };
  // The strict form takes digits with at most one point, so an exponent, a sign or a leading blank
  // gives the fallback. The fallback -1.0 is exact as a float, so it compares equal as a double.
  const Case cases[] = {{"1.5", 1.5}, {"10", 10.0},  {".5", 0.5},  {"1.2.3", -1.0},
                        {"", -1.0},   {"1e3", -1.0}, {"-2", -1.0}, {" 1", -1.0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(DynString(c.text).ToRealOr(-1.0F), c.value) << c.text;
  }
}

}  // namespace
}  // namespace trevlo::base
