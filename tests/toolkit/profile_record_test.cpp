// The 2128-byte profile record as a store builds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "profile_fixture.h"
#include "toolkit/profiles/profile_record.h"
#include "toolkit/profiles/slot_profile_store.h"

namespace trevlo::toolkit::profiles {
namespace {

using Record = std::array<std::uint8_t, ProfileRecord::kSize>;

// Adds as unsigned and keeps the low byte, so the result is the sum modulo 256. A finished record
// must give 0 with its checksum byte counted in.
std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// Copies raw bytes, zeros included, so an expected value has to spell out its padding. The range
// must lie within the record.
std::string Field(const Record& r, std::size_t offset, std::size_t size) {
  return std::string(r.begin() + static_cast<std::ptrdiff_t>(offset),
                     r.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

class ProfileRecordTest : public testing::ProfileFixture {
 protected:
  void SetUp() override {
    // Slot 1 alone gets a name and data; ARefusedBuildLeavesTheRecordZero relies on slot 0 having
    // none.
    PresetSlotName(1, "Gaming");
    PresetSlotData(1, {0x10, 0x20, 0x30, 0xFF, 0x01});
  }
};

TEST_F(ProfileRecordTest, PacksTheProfileWithTheBoardIdentity) {
  SlotProfileStore store(service, identity);
  Record record{};
  std::uint32_t size = 0;
  ASSERT_TRUE(store.BuildProfileRecord("Gaming", 1, record, size));
  EXPECT_EQ(size, 2128u);
  // The checks below pin each byte except 0x39, so this sum is what fixes that one.
  EXPECT_EQ(Sum(record), 0);
  // The raw model name (dots kept), the version and the date, zero-padded.
  EXPECT_EQ(Field(record, 0x00, 32), std::string("B450 TOMAHAWK...") + std::string(16, '\0'));
  EXPECT_EQ(Field(record, 0x20, 8), std::string("L2.05") + std::string(3, '\0'));
  EXPECT_EQ(Field(record, 0x28, 16), std::string("2013/01/09") + std::string(6, '\0'));
  EXPECT_EQ(record[0x38], 0);  // ReadProfileVersion was not called
  // The data size is stored low byte first: 5 gives 05 00.
  EXPECT_EQ(record[0x3A], 5);
  EXPECT_EQ(record[0x3B], 0);
  EXPECT_EQ(Field(record, 0x3C, 4), std::string(4, '\0'));
  EXPECT_EQ(Field(record, 0x40, 16), std::string("Gaming") + std::string(10, '\0'));
  EXPECT_EQ(Field(record, 0x50, 6), "\x10\x20\x30\xFF\x01" + std::string(1, '\0'));
  // The data starts at 0x50 and is five bytes long, so from 0x55 to the end there is only padding.
  EXPECT_TRUE(std::all_of(record.begin() + 0x55, record.end(), [](auto b) { return b == 0; }));

  // The codec reads back what was built.
  const ProfileRecord decoded = ProfileRecord::Decode(record);
  EXPECT_EQ(decoded.ModelNameText(), "B450 TOMAHAWK...");
  EXPECT_EQ(decoded.DataSize, 5);
  EXPECT_EQ(decoded.ProfileNameText(), "Gaming");
  EXPECT_EQ(decoded.Encode(), record);
}

TEST_F(ProfileRecordTest, CarriesTheLayoutVersionOnceRead) {
  PresetVersion({0x02});
  SlotProfileStore store(service, identity);
  // The version reaches the record through the store's own state, so this call has to come before
  // the build, on the same store.
  EXPECT_EQ(store.ReadProfileVersion(), 2);
  Record record{};
  std::uint32_t size = 0;
  ASSERT_TRUE(store.BuildProfileRecord("Gaming", 1, record, size));
  EXPECT_EQ(record[0x38], 2);
  EXPECT_EQ(Sum(record), 0);
}

TEST_F(ProfileRecordTest, AFullLengthModelNameHasNoTerminator) {
  // These 32 characters fill 0x00 to 0x1F completely, leaving no room for a zero byte.
  identity.rawModelName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  identity.versionText = "X1.23ABCDEF";  // cut to its 8 bytes
  SlotProfileStore store(service, identity);
  Record record{};
  std::uint32_t size = 0;
  ASSERT_TRUE(store.BuildProfileRecord("Gaming", 1, record, size));
  // Reading 40 bytes spans both fields and shows the version following the name directly.
  EXPECT_EQ(Field(record, 0x00, 40), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345X1.23ABC");
  // The date still starts at 0x28, so the cut "DEF" did not spill into it.
  EXPECT_EQ(record[0x28], '2');
  EXPECT_EQ(Sum(record), 0);
}

TEST_F(ProfileRecordTest, ARefusedBuildLeavesTheRecordZero) {
  SlotProfileStore store(service, identity);
  struct Case {
    const char* name;
    int slot;
  };
  // No data variable in slot 0; an index outside the slots; a name too long for the field.
  for (const Case c :
       {Case{"Gaming", 0}, Case{"Gaming", 3}, Case{"Gaming", -1}, Case{"SixteenCharsLong", 1}}) {
    Record record;
    // The fill proves that the refused call itself clears the record, while 77 shows that the size
    // is left alone.
    record.fill(0xAA);
    std::uint32_t size = 77;
    EXPECT_FALSE(store.BuildProfileRecord(c.name, c.slot, record, size)) << c.name << c.slot;
    EXPECT_EQ(size, 77u);
    EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](auto b) { return b == 0; }));
  }
  // Fifteen characters fit.
  Record record{};
  std::uint32_t size = 0;
  // Slot 1 is stored as "Gaming", yet the build succeeds: the record takes the name passed in and
  // does not require it to match the slot's.
  EXPECT_TRUE(store.BuildProfileRecord("FifteenCharsLng", 1, record, size));
  EXPECT_EQ(Field(record, 0x40, 16), std::string("FifteenCharsLng") + '\0');
}

TEST(ProfileChecksumTest, MakesTheSumZero) {
  EXPECT_EQ(ProfileStore::ProfileChecksum({}), 0);
  const std::vector<std::uint8_t> bytes = {0x01, 0xFF, 0x80, 0x81};  // sums to 0x101
  // Only the low byte of the sum counts, here 0x01: 0x01 + 0xFF = 0x100, whose low byte is 0.
  EXPECT_EQ(ProfileStore::ProfileChecksum(bytes), 0xFF);
}

}  // namespace
}  // namespace trevlo::toolkit::profiles
