// The processor registers: the AMD extended-register set-up at construction, MSR access
// with its fixed registers, the clearing set-up and CPUID.
#include <gtest/gtest.h>

#include <cstring>

#include "board_pieces.h"
#include "hw/hardware_access.h"
#include "support/traced_board.h"

namespace trevlo::hw {
namespace {

using test_support::LinesStartingWith;
using test_support::TracedBoard;

// An AMD processor with the MSR lines `msr`, the AMD host bridge, and at 00:18.0 the
// function `vendor`/`device` holding 0x12345678 at the extended register 0x100.
std::string AmdBoard(std::uint16_t vendor, std::uint16_t device, const std::string& msr) {
  // The text comes to roughly 150 characters, so 256 leaves room; snprintf would silently cut a
  // longer table short and leave the board with broken TOML.
  char northbridge[256];
  std::snprintf(northbridge, sizeof northbridge, R"([[pci.function]]
bdf = "00:18.0"
vendor = 0x%04X
device = 0x%04X
class = 0x060000
bytes = [{ offset = 0x100, values = [0x78, 0x56, 0x34, 0x12] }]
)",
                vendor, device);
  // The order matters because `msr` follows the [cpu] keys as its own table, and the added newline
  // ends it before the next table header. An empty `msr` leaves just a blank line.
  return "[cpu]\nvendor = \"AuthenticAMD\"\n" + msr + "\n" + testing::kAmdHostBridge + northbridge;
}

// The value has only bit 50 set. There is no trailing newline, so a case can append a further key
// to the same table.
constexpr const char* kNbConfig = "[[cpu.msr]]\nnumber = 0xC001001F\nvalue = 0x0004000000000000";

TEST(AmdSetUp, RunsOnlyForExactly0x12001022AtDevice18) {
  struct Case {
    std::uint16_t vendor, device;
    bool applied;
  };
  const Case cases[] = {
      {0x1022, 0x1200, true},
      {0x1022, 0x1300, false},  // another AMD northbridge
      {0x1022, 0x1201, false},
      {0x1023, 0x1200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.device << ":" << c.vendor);
    // Tracing starts before the construction because the set-up under test runs inside the
    // constructor.
    TracedBoard board(AmdBoard(c.vendor, c.device, kNbConfig));
    board.StartTrace();
    HardwareAccess access(board.platform());
    const std::vector<std::string> msr = LinesStartingWith(board.TakeTrace(), "msr ");
    EXPECT_EQ(access.ExtendedCf8Enabled(), c.applied);
    if (c.applied) {
      // Bit 46 set beside the bits already there.
      EXPECT_EQ(msr, (std::vector<std::string>{"msr r 64 0xC001001F 0x0004000000000000",
                                               "msr w 64 0xC001001F 0x0004400000000000"}));
      // The port path now reaches the extended registers.
      EXPECT_EQ(access.PciReadDword(Bus{0}, Device{0x18}, Function{0}, 0x100), 0x12345678u);
    } else {
      // On a mismatch the register is not even read, so an empty list is expected rather than a
      // read without a write.
      EXPECT_TRUE(msr.empty());
    }
  }
}

TEST(AmdSetUp, ReadOnlySetUpReadsTheRegisterAndWritesNothing) {
  struct Case {
    const char* value;
    bool alreadyEnabled;
  };
  // The second value has just bit 46 set, as if it had been enabled before this object existed.
  const Case cases[] = {{"0x0004000000000000", false}, {"0x0000400000000000", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TracedBoard board(AmdBoard(
        0x1022, 0x1200, std::string("[[cpu.msr]]\nnumber = 0xC001001F\nvalue = ") + c.value));
    board.StartTrace();
    HardwareAccess access(board.platform(), HardwareAccess::SetUp::kReadOnly);
    EXPECT_EQ(LinesStartingWith(board.TakeTrace(), "msr "),
              std::vector<std::string>{std::string("msr r 64 0xC001001F ") + c.value});
    EXPECT_EQ(access.ExtendedCf8Enabled(), c.alreadyEnabled);
    // With bit 46 clear the read of 0x100 lands on register 0x00 instead, giving device 0x1200 in
    // the high half and vendor 0x1022 in the low half.
    EXPECT_EQ(access.PciReadDword(Bus{0}, Device{0x18}, Function{0}, 0x100),
              c.alreadyEnabled ? 0x12345678u : 0x12001022u);
  }
}

TEST(AmdSetUp, RegisterThatCannotBeReadIsNotWritten) {
  TracedBoard board(AmdBoard(0x1022, 0x1200, ""));  // the board has no such MSR
  board.StartTrace();
  HardwareAccess access(board.platform());
  EXPECT_FALSE(access.ExtendedCf8Enabled());
  EXPECT_TRUE(LinesStartingWith(board.TakeTrace(), "msr ").empty());
  // Asking again after construction fails the same way, so the caller learns of it from the return
  // value.
  EXPECT_FALSE(access.EnableExtendedCf8());
}

TEST(AmdSetUp, ReadOnlyRegisterReportsTheRefusedWrite) {
  TracedBoard board(AmdBoard(0x1022, 0x1200, std::string(kNbConfig) + "\nwritable = false"));
  HardwareAccess access(board.platform());
  EXPECT_FALSE(access.ExtendedCf8Enabled());
  // The refused write leaves bit 46 clear, so 0x100 still answers with the ID at register 0x00.
  EXPECT_EQ(access.PciReadDword(Bus{0}, Device{0x18}, Function{0}, 0x100), 0x12001022u);
}

TEST(AmdSetUp, ClearingSetUpClearsBit50Only) {
  // Device 0x1300 keeps the constructor from setting bit 46, so the register still holds its
  // starting value when the clearing begins.
  TracedBoard board(AmdBoard(0x1022, 0x1300, kNbConfig));
  HardwareAccess access(board.platform());
  board.StartTrace();
  EXPECT_TRUE(access.ClearNbConfigBit50());
  EXPECT_EQ(board.TakeTrace(),
            (std::vector<std::string>{"msr r 64 0xC001001F 0x0004000000000000",
                                      "msr w 64 0xC001001F 0x0000000000000000"}));
  CpuRegisters regs;
  regs.ecx = HardwareAccess::kAmdNbConfigMsr;
  // A marker value, to show that the read leaves ebx alone.
  regs.ebx = 0x5555;
  EXPECT_TRUE(access.ReadMsr(regs));
  EXPECT_EQ(regs.ecx, HardwareAccess::kAmdNbConfigMsr);
  EXPECT_EQ(regs.ebx, 0x5555u);
  // edx carries the upper half of the register, where bit 50 is bit 18; zero confirms that the
  // clearing reached the board.
  EXPECT_EQ(regs.edx, 0u);

  regs.ecx = 0x12345678;  // not a register of this processor
  EXPECT_FALSE(access.ReadMsr(regs));
  EXPECT_FALSE(access.WriteMsr(regs));
}

TEST(Cpuid, ReturnsAllFourRegistersOfTheLeaf) {
  TracedBoard board(AmdBoard(0x1022, 0x1300, ""));
  HardwareAccess access(board.platform());
  CpuRegisters regs;
  regs.eax = 0;
  EXPECT_TRUE(access.Cpuid(regs));
  // Twelve characters plus a terminator, which the zero initialisation supplies. Leaf 0 spells the
  // vendor in the order ebx, edx, ecx, so the copies must not follow the register names' order.
  char vendor[13] = {};
  std::memcpy(vendor, &regs.ebx, 4);
  std::memcpy(vendor + 4, &regs.edx, 4);
  std::memcpy(vendor + 8, &regs.ecx, 4);
  EXPECT_STREQ(vendor, "AuthenticAMD");
}

}  // namespace
}  // namespace trevlo::hw
