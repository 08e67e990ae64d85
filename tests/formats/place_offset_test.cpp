/*
 * Checks the 23-byte place offset record: eight signature bytes, a little-endian offset and an
 * eleven-byte name.
 */
#include "formats/place_offset.h"

#include <gtest/gtest.h>

namespace trevlo::formats {
namespace {

TEST(PlaceOffsetTest, DecodesTheLayoutAndEncodesBack) {
  // The X behind the NUL is not part of the name text, yet it must survive the round trip.
  const std::array<std::uint8_t, 23> bytes = {
      '$', 'O', 'F', 'F', 'S', 'E', 'T', '$', 0x17, 0x00, 0x10, 0x00,  // Offset 0x100017
      'T', 'O', 'O', 'L', 0,   'X', 0,   0,   0,    0,    0};
  const PlaceOffset r = PlaceOffset::Decode(bytes);
  EXPECT_TRUE(r.HasSignature());
  EXPECT_EQ(r.Offset, 0x100017u);
  EXPECT_EQ(r.BaseNameText(), "TOOL");  // up to the first NUL
  EXPECT_EQ(r.Encode(), bytes);
}

TEST(PlaceOffsetTest, BaseNameOfElevenCharactersHasNoNul) {
  PlaceOffset r;
  r.SetSignature();
  ASSERT_TRUE(r.SetBaseName("ABCDEFGHIJK"));
  EXPECT_EQ(r.BaseNameText(), "ABCDEFGHIJK");
  EXPECT_EQ(PlaceOffset::Decode(r.Encode()).BaseNameText(), "ABCDEFGHIJK");
  // Twelve characters do not fit the field; the call fails and the earlier name stays.
  EXPECT_FALSE(r.SetBaseName("ABCDEFGHIJKL"));
  EXPECT_EQ(r.BaseNameText(), "ABCDEFGHIJK");
}

}  // namespace
}  // namespace trevlo::formats
