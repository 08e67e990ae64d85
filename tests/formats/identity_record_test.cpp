/*
 * Checks the 64-byte identity record against bytes laid out by hand at literal offsets, so a field
 * that moves is noticed even if Encode and Decode move together. The sample record feeds both the
 * field test and the checksum test. The remaining test covers the model name, which fills its
 * field without needing a terminator.
 */
#include "formats/identity_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace trevlo::formats {
namespace {

// A record as a firmware carries it, written byte by byte from the layout.
std::array<std::uint8_t, 64> SampleBytes() {
  std::array<std::uint8_t, 64> b{};
  std::memcpy(b.data(), "$CN1368$", 8);
  b[0x08] = 1;     // Version
  b[0x09] = 0x40;  // Size
  std::memcpy(b.data() + 0x0A, "TR-B450 PRO", 11);
  b[0x2A] = 'L';
  b[0x2B] = 2;
  b[0x2C] = 5;
  b[0x2D] = 'A';
  b[0x2E] = 0xEA;  // 2026
  b[0x2F] = 0x07;
  b[0x30] = 12;
  b[0x31] = 1;
  std::memcpy(b.data() + 0x32, "TAG01", 5);
  b[0x37] = 1;
  b[0x38] = 10;
  b[0x39] = 0xA5;  // Reserved[0]
  b[0x3E] = 0x5A;  // Reserved[5]
  // The last byte is left out because it is the checksum being computed.
  const unsigned sum = std::accumulate(b.begin(), b.end() - 1, 0u);
  // Makes the 64 bytes sum to zero modulo 256: a low byte of 0x34 gives 0xCC, and a low byte of 0
  // gives 0x100, which the cast turns into 0.
  b[0x3F] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  return b;
}

TEST(IdentityRecordTest, DecodesEveryFieldAtItsOffsetAndEncodesBack) {
  const auto bytes = SampleBytes();
  const IdentityRecord r = IdentityRecord::Decode(bytes);
  EXPECT_TRUE(r.HasSignature());
  EXPECT_EQ(r.Version, 1);
  EXPECT_EQ(r.Size, 64);
  EXPECT_EQ(r.ModelNameText(), "TR-B450 PRO");
  EXPECT_EQ(r.PhaseCode, 'L');
  EXPECT_EQ(r.MajorVersion, 2);
  EXPECT_EQ(r.MinorVersion, 5);
  EXPECT_EQ(r.Revison, 'A');
  EXPECT_EQ(r.Year, 2026);
  EXPECT_EQ(r.Month, 12);
  EXPECT_EQ(r.Day, 1);
  // The tag fills its five bytes with no NUL, so the string is built from the range.
  EXPECT_EQ(std::string(r.Tag.begin(), r.Tag.end()), "TAG01");
  EXPECT_EQ(r.MinMajorVersion, 1);
  EXPECT_EQ(r.MinMinorVersion, 10);
  EXPECT_EQ(r.Reserved[0], 0xA5);
  EXPECT_EQ(r.Reserved[5], 0x5A);
  EXPECT_EQ(r.CheckSum, bytes[0x3F]);
  EXPECT_TRUE(r.CheckSumOk());
  EXPECT_EQ(r.Encode(), bytes);
}

TEST(IdentityRecordTest, ChecksumFixUpMakesTheSumZeroAndAnyChangeBreaksIt) {
  IdentityRecord r = IdentityRecord::Decode(SampleBytes());
  // Raising one byte from 5 to 6 shifts the sum by one, which the old checksum no longer cancels.
  r.MinorVersion = 6;
  EXPECT_FALSE(r.CheckSumOk());
  r.FixCheckSum();
  EXPECT_TRUE(r.CheckSumOk());
  EXPECT_TRUE(IdentityRecord::CheckSumOk(r.Encode()));

  IdentityRecord zero;  // all zero bytes sum to zero already
  zero.FixCheckSum();
  EXPECT_EQ(zero.CheckSum, 0);
}

TEST(IdentityRecordTest, ModelNameUsesAllThirtyTwoBytesWhenThereIsNoNul) {
  IdentityRecord r;
  const std::string full(32, 'M');
  ASSERT_TRUE(r.SetModelName(full));
  EXPECT_EQ(r.ModelNameText(), full);
  // A name of 33 characters is refused whole, not cut, and the old name stays.
  EXPECT_FALSE(r.SetModelName(full + "X"));
  EXPECT_EQ(r.ModelNameText(), full);
  ASSERT_TRUE(r.SetModelName("AB"));
  EXPECT_EQ(r.ModelNameText(), "AB");  // the longer old name leaves nothing behind
}

}  // namespace
}  // namespace trevlo::formats
