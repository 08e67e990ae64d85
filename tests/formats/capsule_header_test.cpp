/*
 * Encodes and decodes one 28-byte capsule header against fixed bytes, which pins field order,
 * widths and byte order without relying on the codec to agree with itself.
 */
#include "formats/capsule_header.h"

#include <gtest/gtest.h>

namespace trevlo::formats {
namespace {

TEST(CapsuleHeaderTest, EncodesGuidAndSizesLittleEndian) {
  CapsuleHeader h;
  h.CapsuleGuid = CapsuleHeader::kTrevloPackageGuid;
  h.HeaderSize = 28;
  h.Flags = 0x00050000;
  // An asymmetric value shows the byte order: 0x0002001C must come out as 1C 00 02 00.
  h.CapsuleImageSize = 0x0002001C;
  const std::array<std::uint8_t, 28> expected = {
      0x52, 0x7A, 0x3B, 0x6F, 0xC1, 0x94, 0x0D, 0x4E, 0x8A, 0x27, 0x5D, 0x1C, 0x9E, 0x40,
      0xB3, 0xF6, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x1C, 0x00, 0x02, 0x00};
  EXPECT_EQ(h.Encode(), expected);
  EXPECT_EQ(CapsuleHeader::Decode(expected), h);
  EXPECT_EQ(CapsuleHeader::kTrevloPackageGuid.ToString(), "{6F3B7A52-94C1-4E0D-8A27-5D1C9E40B3F6}");
}

}  // namespace
}  // namespace trevlo::formats
