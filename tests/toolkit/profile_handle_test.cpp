// The handle's choice of layout, its answers without a variable store, and the stage-check
// header that reads the layout version through it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "profile_fixture.h"
#include "toolkit/profiles/name_list_profile_store.h"
#include "toolkit/profiles/profile_store_handle.h"
#include "toolkit/profiles/slot_profile_store.h"
#include "toolkit/stagelog/stage_check_console.h"
#include "toolkit_fakes.h"

namespace trevlo::toolkit::profiles {
namespace {

class ProfileHandleTest : public testing::ProfileFixture {};

TEST_F(ProfileHandleTest, TheVersionVariableChoosesTheLayout) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stored;  // empty: no variable
    std::uint16_t version;
    bool slots;
  };
  // A single byte is widened with zeros and two bytes are read low byte first, so {0x02, 0x01}
  // gives 0x0102. The whole number decides, not its low byte: of these values just 2 selects
  // numbered slots, and a missing variable counts as 0, which means a name list.
  const Case cases[] = {
      {"missing", {}, 0, false},
      {"one byte 2", {0x02}, 2, true},
      {"one byte 1", {0x01}, 1, false},
      {"one byte 3", {0x03}, 3, false},
      {"two bytes 2", {0x02, 0x00}, 2, true},
      {"two bytes 0x0102", {0x02, 0x01}, 0x0102, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is shared by the cases; clearing it lets the case without a variable stand
    // anywhere in the list.
    variables.Clear();
    if (!c.stored.empty())
      PresetVersion(c.stored);
    ProfileStoreHandle handle(service, identity);
    EXPECT_EQ(handle.ProfileVersion(), c.version);
    ASSERT_NE(handle.Store(), nullptr);
    EXPECT_EQ(dynamic_cast<SlotProfileStore*>(handle.Store()) != nullptr, c.slots);
    EXPECT_EQ(dynamic_cast<NameListProfileStore*>(handle.Store()) != nullptr, !c.slots);
  }
}

TEST_F(ProfileHandleTest, ForwardsToItsStore) {
  PresetVersion({0x02});
  PresetSlotName(0, "Quiet");
  PresetSlotData(0, {1, 2});
  ProfileStoreHandle handle(service, identity);
  EXPECT_EQ(handle.GetProfileName(0).NarrowText(), "Quiet");
  EXPECT_FALSE(handle.IsSlotEmpty(0));
  // Room for a full record: 0x50 bytes up to the end of the name field, then 2048 more.
  std::vector<std::uint8_t> record(2128);
  std::uint32_t size = 0;
  EXPECT_TRUE(handle.BuildProfileRecord("Quiet", 0, record, size));
  // SaveProfile takes the record from its name field on, hence the 0x40, and the length 2 counts
  // the setup bytes alone, here {1, 2}.
  EXPECT_EQ(handle.SaveProfile(1, std::span(record).subspan(0x40), 2), 10);
  EXPECT_EQ(variables.WrittenNames().back(), "PEL_USER_DEF00");
}

// A board whose firmware offers no variable service at all (no SMI command port).
TEST(ProfileHandleWithoutServiceTest, AnswersAsForAnEmptyBoard) {
  // The board's own platform is used directly, without the fixture's in-memory transport.
  auto board = testing::PlainBoard();
  hw::HardwareAccess hardware(board->platform());
  firmware::PlatformIdentity identity(hardware);
  firmware::VariableService service(hardware, board->platform());
  ASSERT_EQ(service.modeWord, firmware::VariableService::kUnusable);

  ProfileStoreHandle handle(service, identity);
  // Without a store the handle answers by itself: the name "Empty", an empty slot, no record, and
  // -1 for a save.
  EXPECT_EQ(handle.Store(), nullptr);
  EXPECT_EQ(handle.ProfileVersion(), 0);
  EXPECT_EQ(handle.GetProfileName(0).NarrowText(), "Empty");
  EXPECT_TRUE(handle.IsSlotEmpty(0));
  std::vector<std::uint8_t> record(2128);
  std::uint32_t size = 0;
  EXPECT_FALSE(handle.BuildProfileRecord("X", 0, record, size));
  EXPECT_EQ(handle.SaveProfile(0, std::span(record).subspan(0x40), 1), -1);

  testing::FakeConsole console;
  stagelog::PrintStageCheckHeader(console, service, identity);
  EXPECT_NE(console.screen.find("Profile Version : 0x00\n\r"), std::string::npos);
}

TEST_F(ProfileHandleTest, TheStageCheckHeaderNamesBoardFirmwareAndLayout) {
  PresetVersion({0x02});
  testing::FakeConsole console;
  stagelog::PrintStageCheckHeader(console, service, identity);
  // The tags show colour 15 set once before the first line and 7 put back after the blank one. The
  // model comes from modelName, not from rawModelName with its dots.
  EXPECT_EQ(console.tagged,
            "{15}Model           : B450 TOMAHAWK\n\r"
            "BIOS Version    : L2.05\n\r"
            "BIOS Date       : 2013/01/09\n\r"
            "Profile Version : 0x02\n\r"
            "\n\r{7}");
}

}  // namespace
}  // namespace trevlo::toolkit::profiles
