// The name-list layout: "EzUserSetupNVSync" and one variable per profile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/little_endian.h"
#include "profile_fixture.h"
#include "toolkit/profiles/name_list_profile_store.h"

namespace trevlo::toolkit::profiles {
namespace {

using ::testing::ElementsAre;
using testing::NameAndData;
using testing::Ucs2Bytes;

// A list variable: count, two words kept as read, total, then the names.
std::vector<std::uint8_t> List(std::uint32_t count, const std::vector<std::string>& names) {
  std::vector<std::uint8_t> bytes(16, 0);
  formats::StoreLe32(bytes, 0, count);
  formats::StoreLe32(bytes, 4, 0x11223344);
  formats::StoreLe32(bytes, 12, 0x55667788);
  for (const std::string& name : names) {
    const auto units = Ucs2Bytes(name);
    bytes.insert(bytes.end(), units.begin(), units.end());
  }
  formats::StoreLe32(bytes, 8, static_cast<std::uint32_t>(bytes.size() + 8));
  bytes.resize(bytes.size() + 8, 0);
  return bytes;
}

class NameListStoreTest : public testing::ProfileFixture {
 protected:
  void PresetList(std::vector<std::uint8_t> bytes) {
    variables.Preset("EzUserSetupNVSync", ProfileStore::kVersionGuid, std::move(bytes));
  }
  const std::vector<std::uint8_t>& WrittenList() {
    const auto* list = variables.Find("EzUserSetupNVSync", ProfileStore::kVersionGuid);
    EXPECT_NE(list, nullptr);
    static const std::vector<std::uint8_t> none;
    return list != nullptr ? *list : none;
  }
  std::string Name(NameListProfileStore& store, int index) {
    return store.GetProfileName(index).NarrowText();
  }
};

TEST_F(NameListStoreTest, AnswersFromTheList) {
  PresetList(List(3, {"Alpha", "Beta", "Gamma"}));
  variables.Preset("Beta", ProfileStore::kVersionGuid, {4, 5, 6, 7});
  NameListProfileStore store(service, identity);
  for (int slot = 0; slot < 3; ++slot)
    EXPECT_FALSE(store.IsSlotEmpty(slot));
  EXPECT_EQ(Name(store, 1), "Beta");
  EXPECT_EQ(Name(store, 2), "Gamma");
  EXPECT_EQ(Name(store, 3), "Empty");
  std::vector<std::uint8_t> data(2048);
  std::uint16_t size = 0;
  ASSERT_TRUE(store.LoadProfile(1, data, size));
  EXPECT_EQ(size, 4);
  EXPECT_EQ(variables.reads.back(), "Beta");
  EXPECT_FALSE(store.LoadProfile(3, data, size));
}

TEST_F(NameListStoreTest, AShortListEmptiesTheSlotsBeyondItOnceAsked) {
  PresetList(List(2, {"Alpha", "Beta"}));
  NameListProfileStore store(service, identity);
  EXPECT_FALSE(store.IsSlotEmpty(2));
  EXPECT_EQ(Name(store, 2), "Empty");
  EXPECT_TRUE(store.IsSlotEmpty(2));
}

TEST_F(NameListStoreTest, SavingAListedNameWritesOnlyItsData) {
  PresetList(List(3, {"Alpha", "Beta", "Gamma"}));
  NameListProfileStore store(service, identity);
  EXPECT_EQ(store.SaveProfile(0, NameAndData("Beta", {1, 2}), 2), 10);
  EXPECT_THAT(variables.WrittenNames(), ElementsAre("Beta"));
  EXPECT_EQ(variables.writes[0].attributes, 7u);
}

TEST_F(NameListStoreTest, ReplacingAnEntryRemovesTheOldAndRewritesTheList) {
  PresetList(List(3, {"Alpha", "Beta", "Gamma"}));
  variables.Preset("Gamma", ProfileStore::kVersionGuid, {1});
  NameListProfileStore store(service, identity);
  EXPECT_EQ(store.SaveProfile(2, NameAndData("Delta", {3, 4}), 2), 10);

  EXPECT_THAT(variables.WrittenNames(), ElementsAre("Gamma", "Delta", "EzUserSetupNVSync"));
  EXPECT_TRUE(variables.writes[0].data.empty());
  EXPECT_EQ(variables.Find("Gamma", ProfileStore::kVersionGuid), nullptr);
  // 24 + 12 + 10 + 12 bytes; the two uninterpreted words as they were read.
  EXPECT_EQ(WrittenList(), List(3, {"Alpha", "Beta", "Delta"}));
  EXPECT_EQ(WrittenList().size(), 58u);
  EXPECT_EQ(formats::LoadLe32(WrittenList(), 8), 58u);
  EXPECT_EQ(Name(store, 2), "Delta");
}

TEST_F(NameListStoreTest, WithoutAListASaveStartsOneThatNamesTheProfile) {
  NameListProfileStore store(service, identity);
  EXPECT_EQ(Name(store, 0), "Empty");
  std::vector<std::uint8_t> data(2048);
  std::uint16_t size = 0;
  EXPECT_FALSE(store.LoadProfile(0, data, size));

  // The placeholder "Empty" names no variable: that its removal finds none is no failure.
  EXPECT_EQ(store.SaveProfile(0, NameAndData("Fresh", {1}), 1), 10);
  EXPECT_THAT(variables.WrittenNames(), ElementsAre("Empty", "Fresh", "EzUserSetupNVSync"));
  std::vector<std::uint8_t> expected = List(3, {"Fresh"});
  formats::StoreLe32(expected, 4, 0);
  formats::StoreLe32(expected, 12, 0);
  EXPECT_EQ(WrittenList(), expected);
  EXPECT_EQ(Name(store, 0), "Fresh");
  NameListProfileStore reread(service, identity);
  EXPECT_EQ(Name(reread, 0), "Fresh");
}

// A save beyond the list: the new name enters the list at its index, and the entries between
// hold the empty name, which a later save replaces without removing any variable.
TEST_F(NameListStoreTest, ASaveBeyondTheListPutsTheNameAtItsIndex) {
  const struct {
    const char* what;
    std::vector<std::string> listed;
    int index;
    std::vector<std::string> rebuilt;
  } cases[] = {
      {"one name, index 2", {"Alpha"}, 2, {"Alpha", "", "Delta"}},
      {"one name, index 1", {"Alpha"}, 1, {"Alpha", "Delta"}},
      {"two names, index 2", {"Alpha", "Beta"}, 2, {"Alpha", "Beta", "Delta"}},
      {"no names, index 2", {}, 2, {"", "", "Delta"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    variables.Clear();
    variables.writes.clear();
    PresetList(List(static_cast<std::uint32_t>(c.listed.size()), c.listed));
    NameListProfileStore store(service, identity);
    ASSERT_EQ(store.SaveProfile(c.index, NameAndData("Delta", {1}), 1), 10);
    EXPECT_NE(variables.Find("Delta", ProfileStore::kVersionGuid), nullptr);
    EXPECT_EQ(WrittenList(), List(3, c.rebuilt));
    NameListProfileStore reread(service, identity);
    for (int i = 0; i < 3; ++i) {
      const std::string expected =
          i < static_cast<int>(c.rebuilt.size()) ? c.rebuilt[static_cast<std::size_t>(i)] : "";
      EXPECT_EQ(Name(reread, i), expected) << i;
    }
  }

  // Into an empty entry between: nothing is removed, the entry takes the name.
  variables.writes.clear();
  NameListProfileStore store(service, identity);
  ASSERT_EQ(store.SaveProfile(1, NameAndData("Omega", {2}), 1), 10);
  EXPECT_THAT(variables.WrittenNames(), ElementsAre("Omega", "EzUserSetupNVSync"));
  EXPECT_EQ(WrittenList(), List(3, {"", "Omega", "Delta"}));
}

TEST_F(NameListStoreTest, EachFailedWriteEndsTheSave) {
  for (const char* failing : {"Empty", "Fresh", "EzUserSetupNVSync"}) {
    SCOPED_TRACE(failing);
    variables.writes.clear();
    variables.failingWrites = {failing};
    NameListProfileStore store(service, identity);
    EXPECT_EQ(store.SaveProfile(0, NameAndData("Fresh", {1}), 1), -1);
    EXPECT_EQ(variables.writes.back().name, failing);
  }
}

TEST_F(NameListStoreTest, AnIndexOutsideTheSlotsIsRefusedUnlessTheNameIsListed) {
  PresetList(List(3, {"Alpha", "Beta", "Gamma"}));
  NameListProfileStore store(service, identity);
  EXPECT_EQ(store.SaveProfile(3, NameAndData("Delta", {1}), 1), -1);
  EXPECT_EQ(store.SaveProfile(-1, NameAndData("Delta", {1}), 1), -1);
  EXPECT_TRUE(variables.writes.empty());
  EXPECT_EQ(store.SaveProfile(7, NameAndData("Alpha", {1}), 1), 10);
}

// Lists a firmware (or anyone writing the variable) may hold: the store reads them only
// within the bytes read, and writes back no list larger than it can read again.
TEST_F(NameListStoreTest, ACorruptListIsReadWithinItsBytes) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> list;
    std::vector<std::string> names;  // entries 0..2 as read
    std::int16_t saved;              // saving "New" at index 1
    std::string reread;              // entry 1 read back afterwards
  };
  std::vector<std::uint8_t> unterminated = List(3, {});
  unterminated.resize(16);
  unterminated.insert(unterminated.end(), 1008, 'X');  // fills the 1024 bytes read, no zero
  std::vector<std::uint8_t> oversized = List(3, {});
  oversized.resize(16);
  oversized.insert(oversized.end(), 2000, 'Y');  // more than the store reads
  std::vector<std::uint8_t> headerOnly = List(3, {});
  headerOnly.resize(6);

  const Case cases[] = {
      // The rebuilt list would hold the 504-unit name and outgrow what can be read back.
      {"names without terminator", unterminated, {std::string(504, 'X'), "", ""}, -1, ""},
      // Not read, as if missing: the save writes a new list.
      {"a list larger than read", oversized, {"Empty", "Empty", "Empty"}, 10, "New"},
      {"absurd count", List(0xFFFFFFFF, {"Alpha", "Beta"}), {"Alpha", "Beta", ""}, 10, "New"},
      {"cut header", headerOnly, {"", "", ""}, 10, "New"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    variables.Clear();
    variables.writes.clear();
    PresetList(c.list);
    NameListProfileStore store(service, identity);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Name(store, i), c.names[static_cast<std::size_t>(i)]) << i;

    ASSERT_EQ(store.SaveProfile(1, NameAndData("New", {1}), 1), c.saved);
    if (c.saved != 10) {
      EXPECT_TRUE(variables.writes.empty());
      continue;
    }
    const std::vector<std::uint8_t>& written = WrittenList();
    ASSERT_GE(written.size(), 24u);
    EXPECT_LE(written.size(), NameListProfileStore::kListReadCapacity);
    EXPECT_EQ(formats::LoadLe32(written, 8), written.size());
    NameListProfileStore reread(service, identity);
    EXPECT_EQ(Name(reread, 1), c.reread);
  }
}

}  // namespace
}  // namespace trevlo::toolkit::profiles
