// CMOS RAM: extended bank detection, routing of registers, checksums kept by difference,
// bit fields, and the waits on the clock's update flag.
#include <gtest/gtest.h>

#include "board_pieces.h"
#include "hw/cmos_access.h"
#include "hw/hardware_access.h"
#include "hw/poll_limits.h"
#include "support/traced_board.h"

namespace trevlo::hw {
namespace {

using test_support::LinesStartingWith;
using test_support::TracedBoard;

std::string CmosBoard(const std::string& cmos) {
  return "[cmos]\n" + cmos + "\n" + testing::kCmosChecksummedBytes + R"([[cmos.bytes]]
register = 0x3E
values = [0x00, 0x00]
[[cmos.bytes]]
register = 0x40
values = [0x07]
[[cmos.bytes]]
register = 0x90
values = [0x5A]
)";
}

TEST(CmosBank, DetectionProbesEachPairAndRestoresTheProbeRegister) {
  struct Case {
    const char* bank;
    std::uint16_t detected;
    const char* probeData;  // the data port the probe went to last
  };
  const Case cases[] = {
      {"0x72", CmosAccess::kBank72, "0x0073"},
      {"0x74", CmosAccess::kBank74, "0x0075"},
      {"none", CmosAccess::kNoBank, "0x0075"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bank);
    TracedBoard board(CmosBoard(std::string("extended_bank = \"") + c.bank + "\""));
    HardwareAccess access(board.platform());
    board.StartTrace();
    CmosAccess cmos(access);
    const std::vector<std::string> trace = board.TakeTrace();
    EXPECT_EQ(cmos.bank, c.detected);

    const std::vector<std::string> writes =
        LinesStartingWith(trace, std::string("io w 8 ") + c.probeData);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], std::string("io w 8 ") + c.probeData + " 0x69");
    if (c.detected != CmosAccess::kNoBank) {
      EXPECT_EQ(writes[1], std::string("io w 8 ") + c.probeData + " 0x5A");  // restored
      EXPECT_EQ(cmos.Read(0x90), 0x5A);
    }
    // The 0x74 pair is probed only when 0x72 did not answer.
    EXPECT_EQ(LinesStartingWith(trace, "io w 8 0x0074").empty(), c.detected == CmosAccess::kBank72);
  }
}

TEST(CmosBank, WithoutBankHighRegistersReadThroughTheStandardPairAndAreNotWritten) {
  TracedBoard board(CmosBoard("extended_bank = \"none\""));
  HardwareAccess access(board.platform());
  CmosAccess cmos(access);
  board.StartTrace();
  EXPECT_EQ(cmos.Read(0x90), 0x05);  // the clock masks the index to register 0x10
  EXPECT_EQ(board.TakeTrace(),
            (std::vector<std::string>{"io w 8 0x0070 0x90", "io r 8 0x0071 0x05"}));
  EXPECT_FALSE(cmos.Write(0x90, 0x33));
  EXPECT_FALSE(cmos.WriteWithChecksum(0x90, 0x33));
  EXPECT_FALSE(cmos.WriteField(0x90, 0x0F, 0x3));
  // The checksum read for the refused write changes nothing.
  EXPECT_TRUE(LinesStartingWith(board.TakeTrace(), "io w 8 0x0071").empty());
}

TEST(CmosBank, BankRegistersGoThroughTheDetectedPair) {
  TracedBoard board(CmosBoard("extended_bank = \"0x74\""));
  HardwareAccess access(board.platform());
  CmosAccess cmos(access);
  board.StartTrace();
  EXPECT_TRUE(cmos.Write(0x91, 0x42));
  EXPECT_EQ(cmos.Read(0x91), 0x42);
  EXPECT_EQ(cmos.Read(0x11), 0xA5);
  EXPECT_EQ(
      board.TakeTrace(),
      (std::vector<std::string>{"io w 8 0x0074 0x91", "io w 8 0x0075 0x42", "io w 8 0x0074 0x91",
                                "io r 8 0x0075 0x42", "io w 8 0x0070 0x11", "io r 8 0x0071 0xA5"}));
}

TEST(CmosChecksum, WriteCorrectsTheCoveringChecksumByTheDifference) {
  struct Case {
    std::uint8_t reg, value;
    std::uint16_t checksum1, checksum2;
  };
  const Case cases[] = {
      {0x10, 0x07, 0x1301, 0x0000},  // 0x12FF + 2 carries into the high byte
      {0x10, 0x04, 0x12FE, 0x0000},
      {0x40, 0x05, 0x12FF, 0xFFFE},  // 0x0000 - 2 wraps
      {0x40, 0x06, 0x12FF, 0xFFFF},
      {0x2D, 0x01, 0x1300, 0x0000},  // the last register of the first checksum
      {0x2F, 0x00, 0x12FF, 0xFF01},  // 0x2E and above: the second checksum
      {0x10, 0x05, 0x12FF, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int{c.reg} << "=" << int{c.value});
    TracedBoard board(CmosBoard("extended_bank = \"0x72\""));
    HardwareAccess access(board.platform());
    CmosAccess cmos(access);
    ASSERT_TRUE(cmos.WriteWithChecksum(c.reg, c.value));
    EXPECT_EQ(cmos.Read(c.reg), c.value);
    EXPECT_EQ(cmos.ReadChecksum2(), c.checksum2);
    if (c.reg != 0x2F) {
      EXPECT_EQ(cmos.ReadChecksum(), c.checksum1);
    }
  }
}

TEST(CmosChecksum, ChecksumsAreStoredHighByteFirst) {
  TracedBoard board(CmosBoard("extended_bank = \"none\""));
  HardwareAccess access(board.platform());
  CmosAccess cmos(access);
  board.StartTrace();
  cmos.WriteChecksum(0xABCD);
  cmos.WriteChecksum2(0x0102);
  EXPECT_EQ(board.TakeTrace(), (std::vector<std::string>{
                                   "io w 8 0x0070 0x2E",
                                   "io w 8 0x0071 0xAB",
                                   "io w 8 0x0070 0x2F",
                                   "io w 8 0x0071 0xCD",
                                   "io w 8 0x0070 0x3E",
                                   "io w 8 0x0071 0x01",
                                   "io w 8 0x0070 0x3F",
                                   "io w 8 0x0071 0x02",
                               }));
  EXPECT_EQ(cmos.ReadChecksum(), 0xABCD);
  EXPECT_EQ(cmos.ReadChecksum2(), 0x0102);
}

TEST(CmosField, ReadsAndWritesTheBitsUnderTheMask) {
  TracedBoard board(CmosBoard("extended_bank = \"none\""));
  HardwareAccess access(board.platform());
  CmosAccess cmos(access);
  EXPECT_EQ(cmos.ReadField(0x11, 0x30), 2);  // 0xA5
  EXPECT_EQ(cmos.ReadField(0x11, 0x80), 1);
  EXPECT_EQ(cmos.ReadField(0x11, 0xFF), 0xA5);
  EXPECT_EQ(cmos.ReadField(0x11, 0x00), 0);

  board.StartTrace();
  EXPECT_FALSE(cmos.WriteField(0x11, 0x30, 4));  // does not fit two bits
  EXPECT_FALSE(cmos.WriteField(0x11, 0x00, 1));  // a mask of 0 takes only 0
  EXPECT_TRUE(LinesStartingWith(board.TakeTrace(), "io w 8 0x0071").empty());

  EXPECT_TRUE(cmos.WriteField(0x11, 0x30, 1));
  EXPECT_EQ(cmos.Read(0x11), 0x95);
  EXPECT_EQ(cmos.ReadChecksum(), 0x12FF - 0x10);  // kept through WriteWithChecksum
}

TEST(CmosField, MaskBitsNeedNotBeContiguous) {
  // Register 0x11 holds 0xA5 (1010 0101); the value's bit 0 goes to the mask's lowest bit,
  // its bit 1 to the next, and nothing outside the mask changes.
  struct Case {
    std::uint8_t mask, value, result;
  };
  const Case cases[] = {
      {0x0A, 2, 0xAD},                     // bits 1 and 3: the value's bit 1 lands on bit 3
      {0x0A, 1, 0xA7},   {0x81, 0, 0x24},  // the two ends
      {0x5A, 5, 0xB7},                     // bits 1, 3, 4, 6 from 0101
      {0x5A, 0xF, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "mask " << int{c.mask} << " value " << int{c.value});
    TracedBoard board(CmosBoard("extended_bank = \"none\""));
    HardwareAccess access(board.platform());
    CmosAccess cmos(access);
    ASSERT_TRUE(cmos.WriteField(0x11, c.mask, c.value));
    EXPECT_EQ(cmos.Read(0x11), c.result);
    EXPECT_EQ(cmos.ReadField(0x11, c.mask), c.value);
    EXPECT_EQ(cmos.Read(0x11) & ~c.mask, 0xA5 & ~c.mask);
    EXPECT_EQ(cmos.ReadChecksum(), static_cast<std::uint16_t>(0x12FF - 0xA5 + c.result));
  }

  // A two-bit field takes 0 to 3, wherever its bits lie.
  TracedBoard board(CmosBoard("extended_bank = \"none\""));
  HardwareAccess access(board.platform());
  CmosAccess cmos(access);
  board.StartTrace();
  EXPECT_FALSE(cmos.WriteField(0x11, 0x0A, 4));
  EXPECT_FALSE(cmos.WriteField(0x11, 0x81, 5));
  EXPECT_TRUE(LinesStartingWith(board.TakeTrace(), "io w 8 0x0071").empty());
}

TEST(CmosChecksum, RegistersNoChecksumCoversLeaveBothAsTheyAre) {
  // The clock and status registers 0x00-0x0F lie outside the first checksum (0x0D is
  // read-only, the clock registers read the time), and the second checksum does not cover
  // its own bytes.
  struct Case {
    std::uint8_t reg, value;
  };
  const Case cases[] = {{0x0D, 0x00}, {0x00, 0x30}, {0x09, 0x99}, {0x0A, 0x26},
                        {0x0F, 0x44}, {0x3E, 0x12}, {0x3F, 0x34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int{c.reg} << "=" << int{c.value});
    TracedBoard board(CmosBoard("extended_bank = \"none\""));
    HardwareAccess access(board.platform());
    CmosAccess cmos(access);
    ASSERT_TRUE(cmos.WriteWithChecksum(c.reg, c.value));
    EXPECT_EQ(cmos.ReadChecksum(), 0x12FF);
    const std::uint16_t second = c.reg == 0x3E ? c.value << 8 : c.reg == 0x3F ? c.value : 0;
    EXPECT_EQ(cmos.ReadChecksum2(), second);
  }
}

TEST(CmosStable, ReadsAndWritesAroundTheClockUpdate) {
  TracedBoard board(CmosBoard("extended_bank = \"0x72\""));
  HardwareAccess access(board.platform());
  CmosAccess cmos(access);
  // The running clock flags an update on two of every sixteen status reads; many
  // operations in a row meet it and retry.
  for (int i = 0; i < 20; ++i) {
    std::uint8_t value = 0;
    ASSERT_TRUE(cmos.WriteStable(0x20, static_cast<std::uint8_t>(i)));
    ASSERT_TRUE(cmos.ReadStable(0x20, value));
    EXPECT_EQ(value, i);
  }
  std::uint8_t bankValue = 0;
  EXPECT_TRUE(cmos.ReadStable(0x72, 0x73, 0x90, bankValue));
  EXPECT_EQ(bankValue, 0x5A);
}

TEST(CmosStable, StuckUpdateFlagEndsEveryWaitAndLeavesNoBank) {
  TracedBoard board(CmosBoard("extended_bank = \"0x72\"\nupdate_flag = \"stuck\""));
  HardwareAccess access(board.platform());
  board.StartTrace();
  CmosAccess cmos(access);
  const std::vector<std::string> trace = board.TakeTrace();
  // Both probes fail at their first read; nothing is written to either bank, and the
  // detection says it timed out rather than that there is no bank.
  EXPECT_EQ(cmos.bank, CmosAccess::kNoBank);
  EXPECT_TRUE(cmos.detectionTimedOut);
  EXPECT_EQ(LinesStartingWith(trace, "io w 8 0x0070 0x0A").size(), 2 * kCmosUpdatePolls);
  EXPECT_TRUE(LinesStartingWith(trace, "io w 8 0x0073").empty());
  EXPECT_TRUE(LinesStartingWith(trace, "io w 8 0x0075").empty());

  std::uint8_t value = 0x77;
  EXPECT_FALSE(cmos.ReadStable(0x10, value));
  EXPECT_EQ(value, 0x77);
  EXPECT_FALSE(cmos.WriteStable(0x10, 0x99));
  EXPECT_EQ(cmos.Read(0x10), 0x05);  // not written
}

}  // namespace
}  // namespace trevlo::hw
