/*
 * Checks that GUID text and the 16-byte EFI layout convert into each other, and that malformed
 * text gives no value.
 */
#include "formats/guid.h"

#include <gtest/gtest.h>

namespace trevlo::formats {
namespace {

TEST(GuidTest, ParsesRegistryTextIntoEfiLayout) {
  const auto guid = Guid::Parse("{BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}");
  ASSERT_TRUE(guid);
  // The first three groups are stored little-endian, the rest in text order: BBD1FC96 becomes 96
  // FC D1 BB, while A79C stays A7 9C.
  const std::array<std::uint8_t, 16> expected = {0x96, 0xFC, 0xD1, 0xBB, 0x5D, 0x03, 0xE6, 0x41,
                                                 0xA7, 0x9C, 0x7C, 0x5F, 0x9D, 0xAC, 0x51, 0x08};
  EXPECT_EQ(guid->bytes, expected);
  EXPECT_EQ(guid->ToString(), "{BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}");
  // Braces are optional and lower case is accepted.
  EXPECT_EQ(Guid::Parse("bbd1fc96-035d-41e6-a79c-7c5f9dac5108"), guid);
}

TEST(GuidTest, RejectsMalformedText) {
  for (const char* text :
       {"", "{BBD1FC96-035D-41E6-A79C-7C5F9DAC510}", "BBD1FC96035D41E6A79C7C5F9DAC5108",
        "{BBD1FC96-035D-41E6-A79C-7C5F9DAC51G8}", "{BBD1FC96-035D-41E6-A79C-7C5F9DAC5108"}) {
    EXPECT_FALSE(Guid::Parse(text)) << text;
  }
}

}  // namespace
}  // namespace trevlo::formats
