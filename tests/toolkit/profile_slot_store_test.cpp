// The slot layout: three name variables and three data variables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "profile_fixture.h"
#include "toolkit/profiles/slot_profile_store.h"

namespace trevlo::toolkit::profiles {
namespace {

using ::testing::ElementsAre;
using testing::NameAndData;
using testing::Ucs2Bytes;

class SlotStoreTest : public testing::ProfileFixture {
 protected:
  // Asks the store, so a slot without a name shows up as the placeholder "Empty".
  std::string Name(SlotProfileStore& store, int slot) {
    return store.GetProfileName(slot).NarrowText();
  }
  // Looks at the stored variables directly, past the names the store holds; null means that the
  // variable does not exist.
  const std::vector<std::uint8_t>* Variable(const std::string& name) {
    return variables.Find(name, SlotProfileStore::kSlotGuid);
  }
};

TEST_F(SlotStoreTest, WithoutNameVariablesEverySlotIsEmptyButStillLoads) {
  PresetSlotData(0, {1, 2, 3});
  SlotProfileStore store(service, identity);
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(Name(store, slot), "Empty");
    EXPECT_TRUE(store.IsSlotEmpty(slot));
  }
  std::vector<std::uint8_t> data(2048);
  std::uint16_t size = 0;
  // Loading goes by slot index alone, so the three bytes come back although slot 0 has no name.
  ASSERT_TRUE(store.LoadProfile(0, data, size));
  EXPECT_EQ(size, 3);
  EXPECT_EQ(variables.reads.back(), "PEL_USER_DEF00");
}

TEST_F(SlotStoreTest, NamesAndFlags) {
  PresetSlotName(0, "Quiet");
  PresetSlotName(1, "");  // only the zero unit
  SlotProfileStore store(service, identity);
  EXPECT_EQ(store.slotFlags[1], 1);  // read, not yet asked
  EXPECT_EQ(Name(store, 0), "Quiet");
  EXPECT_FALSE(store.IsSlotEmpty(0));
  // The name is asked before the flag: right after construction the slot still counts as used, and
  // GetProfileName is what finds the text empty.
  EXPECT_EQ(Name(store, 1), "Empty");
  EXPECT_TRUE(store.IsSlotEmpty(1));
  EXPECT_TRUE(store.IsSlotEmpty(3));
  EXPECT_TRUE(store.IsSlotEmpty(-1));

  // Snapshots for the calls below: an index outside 0 to 2 must change no flag, and LoadProfile
  // must refuse it before reading any variable.
  const auto flags = store.slotFlags;
  const std::size_t reads = variables.reads.size();
  EXPECT_EQ(Name(store, 3), "Empty");
  EXPECT_EQ(store.slotFlags, flags);
  std::vector<std::uint8_t> data(2048);
  std::uint16_t size = 0;
  EXPECT_FALSE(store.LoadProfile(3, data, size));
  EXPECT_FALSE(store.LoadProfile(-1, data, size));
  EXPECT_EQ(variables.reads.size(), reads);
}

TEST_F(SlotStoreTest, ANameFillingTheWholeReadIsTerminated) {
  // 4069 bytes of 'A' (no zero unit anywhere): the text ends where the read ends.
  variables.Preset("PEL_USER_DEF_NAME00", SlotProfileStore::kSlotGuid,
                   std::vector<std::uint8_t>(4069, 'A'));
  SlotProfileStore store(service, identity);
  // 4069 bytes are 2034 whole units and one byte over. The expected 2035 counts that last byte as
  // a unit too, whereas Ucs2String::FromBytes drops an odd byte.
  EXPECT_EQ(store.GetProfileName(0).Length(), 2035);
  // A longer variable is not read at all: the slot is empty.
  variables.Preset("PEL_USER_DEF_NAME00", SlotProfileStore::kSlotGuid,
                   std::vector<std::uint8_t>(5000, 'A'));
  SlotProfileStore again(service, identity);
  EXPECT_TRUE(again.GetProfileName(0).Equals(Ucs2String("Empty")));
}

TEST_F(SlotStoreTest, ASlotAlreadyNamedLikeTheProfileGetsItsData) {
  PresetSlotName(1, "Beta");
  SlotProfileStore store(service, identity);
  // The name match wins over the index: slot 0 is asked for, but slot 1 is called "Beta" and takes
  // the data. Its name is not written again.
  EXPECT_EQ(store.SaveProfile(0, NameAndData("Beta", {9, 8, 7}), 3), 10);
  EXPECT_THAT(variables.WrittenNames(), ElementsAre("PEL_USER_DEF01"));
  EXPECT_EQ(variables.writes[0].attributes, 7u);
  EXPECT_EQ(*Variable("PEL_USER_DEF01"), (std::vector<std::uint8_t>{9, 8, 7}));
}

TEST_F(SlotStoreTest, AProfileNamedEmptyGoesToTheFirstEmptySlot) {
  SlotProfileStore store(service, identity);
  // All three unnamed slots answer "Empty", so the name matches each of them. The first match
  // wins, and index 2 is ignored.
  EXPECT_EQ(store.SaveProfile(2, NameAndData("Empty", {1}), 1), 10);
  EXPECT_THAT(variables.WrittenNames(), ElementsAre("PEL_USER_DEF00"));
}

TEST_F(SlotStoreTest, ANewNameIsWrittenAsFortyBytes) {
  PresetSlotName(2, "Old");
  SlotProfileStore store(service, identity);
  // No slot is called "Night", so here the index decides. The name variable is written before the
  // data variable.
  EXPECT_EQ(store.SaveProfile(2, NameAndData("Night", {5, 6}), 2), 10);
  EXPECT_THAT(variables.WrittenNames(), ElementsAre("PEL_USER_DEF_NAME02", "PEL_USER_DEF02"));
  std::vector<std::uint8_t> expected = Ucs2Bytes("Night");
  // Five letters and the zero unit make 12 bytes; the other 28 are zero padding.
  expected.resize(40, 0);
  EXPECT_EQ(*Variable("PEL_USER_DEF_NAME02"), expected);
  EXPECT_EQ(*Variable("PEL_USER_DEF02"), (std::vector<std::uint8_t>{5, 6}));
  // The object keeps the names it read; a new store reads the new one.
  EXPECT_EQ(Name(store, 2), "Old");
  SlotProfileStore fresh(service, identity);
  EXPECT_EQ(Name(fresh, 2), "Night");
}

TEST_F(SlotStoreTest, RefusedSaves) {
  SlotProfileStore store(service, identity);
  // No slot holds the name and the index names no slot.
  EXPECT_EQ(store.SaveProfile(3, NameAndData("New", {1}), 1), -1);
  EXPECT_EQ(store.SaveProfile(-1, NameAndData("New", {1}), 1), -1);
  // A name field without its zero byte, and data shorter than the size given.
  std::vector<std::uint8_t> unterminated(17, 'N');
  // The 17 bytes are a full 16-byte name field and one data byte, so the size of 1 is met and only
  // the missing zero byte causes the refusal.
  EXPECT_EQ(store.SaveProfile(0, unterminated, 1), -1);
  EXPECT_EQ(store.SaveProfile(0, NameAndData("New", {1, 2}), 3), -1);
  // Each of the four refusals comes before the first write, so not even a name is left behind.
  EXPECT_TRUE(variables.writes.empty());
}

TEST_F(SlotStoreTest, AFailedDataWriteKeepsTheNameWritten) {
  variables.failingWrites = {"PEL_USER_DEF01"};
  SlotProfileStore store(service, identity);
  EXPECT_EQ(store.SaveProfile(1, NameAndData("New", {1}), 1), -1);
  // The name went out first and is not rolled back when the data write fails, so a result of -1
  // can still leave a changed name variable.
  EXPECT_NE(Variable("PEL_USER_DEF_NAME01"), nullptr);
  // This replaces the earlier set, so a data write would now succeed. That the name is the last
  // write recorded shows the save stopped there.
  variables.failingWrites = {"PEL_USER_DEF_NAME01"};
  EXPECT_EQ(store.SaveProfile(1, NameAndData("Other", {1}), 1), -1);
  EXPECT_EQ(variables.writes.back().name, "PEL_USER_DEF_NAME01");
}

TEST_F(SlotStoreTest, KeepsNoNameList) {
  SlotProfileStore store(service, identity);
  std::uint32_t total = 99;
  EXPECT_FALSE(store.UpdateNameList(0, Ucs2String("X"), total));
  // The 99 shows that a refused update leaves the caller's total as it was.
  EXPECT_EQ(total, 99u);
}

}  // namespace
}  // namespace trevlo::toolkit::profiles
