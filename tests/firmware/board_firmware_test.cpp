// The system's firmware side against the virtual board's own firmware: the identity record
// it places, the ACPI tables it builds and its SMI handler with the variable store.
#include <gtest/gtest.h>

#include <string>

#include "firmware/acpi_tables.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "firmware_tables.h"
#include "formats/little_endian.h"
#include "support/host_bridge_boards.h"
#include "support/traced_board.h"

namespace trevlo::firmware {
namespace {

using test_support::TracedBoard;

// The GUID that the board text writes as EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9. Its first three
// groups are stored low byte first (43 D6 87 EC for EC87D643) and the last eight bytes in written
// order, so both must change together or "Preset" is not found.
constexpr formats::Guid kVendor{{0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B, 0xA1, 0xE5, 0x3F,
                                 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

// The leading spaces and the final dot of the model are deliberate: the identity test checks how
// each is dropped.
std::string MakersFirmwareToml() {
  return test_support::MakersBoardFunction() + R"(
[identity]
model = "  MAKER BOARD."
phase = "R"
major = 3
minor = 4
revision = "B"
year = 2024
month = 5
day = 6
min_major = 3
min_minor = 1

[acpi]
smi_command_port = 0xB2
[acpi.sleep_states]
S5 = [7, 7, 0, 0]

[[variables.entry]]
name = "Preset"
guid = "{EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}"
attributes = 3
hex = "01 02 03"
)";
}

class BoardFirmwareTest : public ::testing::Test {
 protected:
  // Must stay declared before `hardware`, which is built from this board's platform; members are
  // initialised in declaration order.
  TracedBoard board{MakersFirmwareToml()};
  hw::HardwareAccess hardware{board.platform()};
};

TEST_F(BoardFirmwareTest, TheRunningRecordIsFound) {
  const PlatformIdentity identity(hardware);
  ASSERT_TRUE(identity.recordFound);
  EXPECT_EQ(identity.rawModelName.View(), "MAKER BOARD.");
  EXPECT_EQ(identity.modelName.View(), "MAKER BOARD");
  // Phase, major, a two-digit minor and the revision are joined, so minor 4 becomes "04".
  EXPECT_EQ(identity.versionText.View(), "R3.04B");
  EXPECT_EQ(identity.dateText.View(), "2024/05/06");
  EXPECT_EQ(identity.minMajorVersion, 3);
  EXPECT_EQ(identity.minMinorVersion, 1);
}

TEST_F(BoardFirmwareTest, TheTablesNameTheSmiPortAndTheSleepState) {
  AcpiTables tables(hardware);
  ASSERT_TRUE(tables.RsdpFound);
  const auto fadt = tables.FindTable("FACP");
  ASSERT_TRUE(fadt);
  EXPECT_EQ(formats::LoadLe32(*fadt, AcpiTables::kSmiCmdOffset), 0xB2u);
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  EXPECT_TRUE(tables.FindEntry("FACS", address, length));
  EXPECT_TRUE(tables.FindEntry("DSDT", address, length));
  SleepPackage package;
  EXPECT_TRUE(tables.FindSleepPackage('5', package));
  EXPECT_EQ(VariableService::ReadSmiCommandPort(hardware), std::optional<std::uint16_t>(0xB2));
}

TEST_F(BoardFirmwareTest, VariablesGoThroughTheFirmwaresSmiHandler) {
  VariableService service(hardware, board.platform());
  ASSERT_EQ(service.modeWord, VariableService::kUsable);

  std::vector<std::uint8_t> buffer(16, 0);
  // The size goes in as the buffer's capacity and comes back as the value's length, here 16 in and
  // 3 out. It therefore has to be set again before the next read.
  std::uint32_t size = 16;
  std::uint32_t attributes = 0;
  ASSERT_TRUE(service.GetVariable("Preset", kVendor, &attributes, size, buffer));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(attributes, 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 3),
            (std::vector<std::uint8_t>{1, 2, 3}));

  const std::uint32_t written = 7;
  const std::vector<std::uint8_t> data = {0xDE, 0xAD, 0xBE, 0xEF, 0x42};
  // The name ends in a byte above 0x7F, which has to match again on every later read.
  ASSERT_TRUE(service.SetVariable("Fresh\xE9", kVendor, &written, 5, data));
  size = 16;
  ASSERT_TRUE(service.GetVariable("Fresh\xE9", kVendor, nullptr, size, buffer));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 5), data);

  // Too small a buffer: a failure that leaves the caller's size.
  size = 2;
  EXPECT_FALSE(service.GetVariable("Fresh\xE9", kVendor, nullptr, size, buffer));
  EXPECT_EQ(size, 2u);

  // A write of zero bytes deletes the variable. Size goes back to 16 afterwards, so the failed
  // read can't be blamed on the buffer.
  ASSERT_TRUE(service.SetVariable("Fresh\xE9", kVendor, &written, 0, {}));
  size = 16;
  EXPECT_FALSE(service.GetVariable("Fresh\xE9", kVendor, nullptr, size, buffer));
  EXPECT_FALSE(service.GetVariable("Missing", kVendor, nullptr, size, buffer));
}

}  // namespace
}  // namespace trevlo::firmware
