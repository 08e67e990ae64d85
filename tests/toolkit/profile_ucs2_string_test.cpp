#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/profiles/ucs2_string.h"

namespace trevlo::toolkit::profiles {
namespace {

std::vector<std::uint16_t> Units(const Ucs2String& s) {
  std::vector<std::uint16_t> units;
  for (std::int16_t i = 0; i <= s.Length(); ++i)
    units.push_back(s.Text()[i]);
  return units;
}

TEST(Ucs2StringTest, FollowsTheLengthRuleWithinTheSource) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> source;
    std::vector<std::uint16_t> expected;  // with the zero unit
  };
  const Case cases[] = {
      {"plain", {0x41, 0x42, 0x00}, {0x41, 0x42, 0x00}},
      // A unit whose low byte is 0 ends the text whatever its high byte.
      {"high byte only", {0x41, 0x0100, 0x42, 0x00}, {0x41, 0x00}},
      {"empty", {0x0000, 0x41}, {0x00}},
      // Units that run to the end of what was read make the whole text, terminated.
      {"unterminated", {0x41, 0x42, 0x43}, {0x41, 0x42, 0x43, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ucs2String s{std::span<const std::uint16_t>(c.source)};
    EXPECT_EQ(Units(s), c.expected);
    EXPECT_EQ(s.Length(), static_cast<std::int16_t>(c.expected.size() - 1));
    EXPECT_EQ(s.ByteSize(), static_cast<std::int16_t>(c.expected.size() * 2));
  }
}

TEST(Ucs2StringTest, WidensAndNarrowsByTheLowByte) {
  Ucs2String ab("AB");
  EXPECT_EQ(Units(ab), (std::vector<std::uint16_t>{0x41, 0x42, 0x00}));
  EXPECT_EQ(ab.Length(), 2);
  EXPECT_EQ(ab.ByteSize(), 6);
  EXPECT_EQ(ab.Bytes(), (std::vector<std::uint8_t>{0x41, 0, 0x42, 0, 0, 0}));

  const std::uint16_t units[] = {0x00E9, 0x0141, 0x0000};
  Ucs2String wide{std::span<const std::uint16_t>(units)};
  EXPECT_EQ(wide.NarrowSize(), -1);
  EXPECT_EQ(std::string(wide.Narrow()), "\xE9\x41");
  EXPECT_EQ(wide.NarrowLength(), 2);
  EXPECT_EQ(wide.NarrowSize(), 3);
}

TEST(Ucs2StringTest, EqualityNeedsTheSameByteSizeAndUnits) {
  // "Empty" as a firmware variable holds it, and as the stores make it.
  const std::vector<std::uint8_t> stored = {'E', 0, 'm', 0, 'p', 0, 't', 0, 'y', 0, 0, 0};
  EXPECT_TRUE(Ucs2String::FromBytes(stored).Equals(Ucs2String("Empty")));
  EXPECT_TRUE(Ucs2String("Empty").NotEquals(Ucs2String("Empt")));
  // The empty text and an unset string differ (byte sizes 2 and -1); two unset are equal.
  EXPECT_TRUE(Ucs2String("").NotEquals(Ucs2String()));
  EXPECT_EQ(Ucs2String().ByteSize(), -1);
  EXPECT_TRUE(Ucs2String().Equals(Ucs2String()));
}

TEST(Ucs2StringTest, NoTextLeavesTheStringAsItWas) {
  Ucs2String s("Keep");
  s.Assign(static_cast<const char*>(nullptr));
  s.Assign(std::span<const std::uint16_t>());
  s = Ucs2String();
  EXPECT_TRUE(s.Equals(Ucs2String("Keep")));
  EXPECT_EQ(Ucs2String(static_cast<const char*>(nullptr)).Length(), -1);
  EXPECT_EQ(Ucs2String().Narrow(), nullptr);

  // The narrow copy stays until the next Narrow.
  EXPECT_EQ(std::string(s.Narrow()), "Keep");
  s = Ucs2String("New");
  EXPECT_EQ(s.NarrowLength(), 4);
  EXPECT_EQ(std::string(s.Narrow()), "New");
}

TEST(Ucs2StringTest, BytesWithAnOddEndReadOnlyWholeUnits) {
  const std::vector<std::uint8_t> bytes = {'A', 0, 'B'};
  EXPECT_TRUE(Ucs2String::FromBytes(bytes).Equals(Ucs2String("A")));
}

}  // namespace
}  // namespace trevlo::toolkit::profiles
