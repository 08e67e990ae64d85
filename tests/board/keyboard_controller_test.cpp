/*
 * Drives a board through its I/O ports and checks the A20 gate, the reset lines and the refresh
 * bit of port 0x61. The gate has two sources, the keyboard controller's output port (command 0xD1
 * to port 0x64, then the value to 0x60) and bit 1 of port 0x92, and it is on while either one is.
 * A reset surfaces as a BoardFault thrown out of the port write. Controller commands leave state
 * behind, so the order of writes within a test matters, and each test builds its own board.
 */
#include <gtest/gtest.h>

#include "board/board.h"
#include "board_fixture.h"

#include <string>
#include <vector>

namespace trevlo::board {
namespace {

using testing::EnableA20;
using testing::EnterFlatMode;
using testing::MakeBoard;

TEST(A20Test, AddressBit20WrapsUntilTheOutputPortEnablesIt) {
  auto board = MakeBoard("[memory]\nram_mib = 4\n");
  auto& memory = board->memory();
  EnterFlatMode(*board);
  memory.Write8(0x00000010, 0x11);
  EXPECT_EQ(memory.Read8(0x00100010), 0x11);  // 1 MiB + 16 is 16
  memory.Write8(0x00300020, 0x22);            // 3 MiB + 32 lands at 2 MiB + 32
  EXPECT_EQ(memory.Read8(0x00200020), 0x22);
  memory.Write16(0x000FFFFF, 0xBBAA);  // the second byte wraps to 0
  EXPECT_EQ(memory.Read8(0x00000000), 0xBB);
  EXPECT_EQ(memory.Read16(0x000FFFFF), 0xBB00);  // 0xFFFFF is firmware area: the write was lost

  EnableA20(board->ports());
  EXPECT_TRUE(board->machine().a20.enabled());
  memory.Write8(0x00100010, 0x33);
  EXPECT_EQ(memory.Read8(0x00000010), 0x11);
  EXPECT_EQ(memory.Read8(0x00100010), 0x33);
  // The byte at 1 MiB is now a cell of its own and reads 0, because the earlier 0xBB went to
  // address 0.
  EXPECT_EQ(memory.Read16(0x000FFFFF), 0x0000);
}

TEST(KeyboardControllerTest, TakesEachByteBeforeTheNextStatusReadAndReportsItsOutputPort) {
  auto board = MakeBoard("");
  auto& ports = board->ports();
  EXPECT_EQ(ports.In8(0x64) & 0x02, 0);
  ports.Out8(0x64, 0xD1);
  EXPECT_EQ(ports.In8(0x64) & 0x0A, 0x0A);  // input buffer full, last write a command
  // The first status read after the write still showed the buffer full; by the second the
  // controller has taken the byte.
  EXPECT_EQ(ports.In8(0x64) & 0x02, 0);
  // 0xDF and 0xDD differ only in bit 1, the A20 line; both keep bit 0 set, since a clear bit 0
  // resets the machine.
  ports.Out8(0x60, 0xDF);
  EXPECT_TRUE(board->machine().a20.enabled());
  ports.Out8(0x64, 0xFF);  // pulses no line
  EXPECT_TRUE(board->machine().a20.enabled());
  ports.Out8(0x64, 0xD0);
  EXPECT_EQ(ports.In8(0x64) & 0x01, 0x01);
  EXPECT_EQ(ports.In8(0x60), 0xDF);
  EXPECT_EQ(ports.In8(0x64) & 0x01, 0x00);
  // A data byte without a pending command goes to the keyboard, not the output port.
  ports.Out8(0x60, 0xDD);
  EXPECT_TRUE(board->machine().a20.enabled());
  // Sent to port 0x64, 0xDD is itself a command that turns A20 off, with no data byte to follow.
  ports.Out8(0x64, 0xDD);
  EXPECT_FALSE(board->machine().a20.enabled());
}

TEST(KeyboardControllerTest, AnUnresponsiveControllerNeverEmptiesItsInputBuffer) {
  auto board = MakeBoard("[keyboard_controller]\nresponsive = false\n");
  auto& ports = board->ports();
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(ports.In8(0x64) & 0x02, 0x02);
  ports.Out8(0x64, 0xD1);
  ports.Out8(0x60, 0xDF);
  EXPECT_FALSE(board->machine().a20.enabled());
  EXPECT_EQ(ports.In8(0x64) & 0x02, 0x02);
}

TEST(FastA20PortTest, Bit1DrivesTheGateBesideTheKeyboardController) {
  auto board = MakeBoard("");
  auto& ports = board->ports();
  const devices::A20Gate& a20 = board->machine().a20;
  EXPECT_EQ(ports.In8(0x92), 0x00);
  ports.Out8(0x92, 0x02);
  EXPECT_TRUE(a20.enabled());
  EXPECT_EQ(ports.In8(0x92), 0x02);
  ports.Out8(0x92, 0xF0);  // bits 7..2 hold; A20 off again
  EXPECT_FALSE(a20.enabled());
  EXPECT_EQ(ports.In8(0x92), 0xF0);
  // Either source keeps the line on.
  EnableA20(ports);
  // The gate stays on here, so EnableA20 must have used the controller. The steps below swap the
  // sources, then clear both.
  ports.Out8(0x92, 0x00);
  EXPECT_TRUE(a20.enabled());
  ports.Out8(0x92, 0x02);
  ports.Out8(0x64, 0xDD);
  EXPECT_TRUE(a20.enabled());
  ports.Out8(0x92, 0x00);
  EXPECT_FALSE(a20.enabled());
}

TEST(MachineResetTest, EachResetLineEndsTheRunAsABoardError) {
  struct Write {
    std::uint16_t port;
    std::uint8_t value;
  };
  struct Case {
    std::vector<Write> writes;
    const char* how;  // nullptr: no reset
  };
  // Bit 0 of port 0x92 resets when set, but bit 0 of the output port resets when clear. A pulse
  // command pulses the lines whose low bits are 0: 0xFE and 0xF0 include bit 0, 0xFD only bit 1.
  const Case cases[] = {
      {{{0x92, 0x01}}, "wrote 0x01 to port 0x92"},
      {{{0x92, 0x03}}, "wrote 0x03 to port 0x92"},
      {{{0x64, 0xFE}}, "pulse command 0xFE"},
      {{{0x64, 0xF0}}, "pulse command 0xF0"},
      {{{0x64, 0xD1}, {0x60, 0xDE}}, "wrote 0xDE to the keyboard controller's output port"},
      {{{0x64, 0xFF}, {0x64, 0xFD}, {0x64, 0xD1}, {0x60, 0xDF}, {0x92, 0x02}}, nullptr},
  };
  for (const Case& c : cases) {
    auto board = MakeBoard("");
    auto& ports = board->ports();
    try {
      for (const Write& w : c.writes)
        ports.Out8(w.port, w.value);
      EXPECT_EQ(c.how, nullptr) << "no reset";
    } catch (const BoardFault& fault) {
      const std::string what = fault.what();
      // Also guards the search below, which must not be given a null pointer.
      ASSERT_NE(c.how, nullptr) << what;
      EXPECT_NE(what.find("the program reset the machine"), std::string::npos) << what;
      EXPECT_NE(what.find(c.how), std::string::npos) << what;
    }
  }
}

TEST(SystemControlPortTest, RefreshBitTogglesOnEveryRead) {
  auto board = MakeBoard("");
  auto& ports = board->ports();
  std::uint8_t last = ports.In8(0x61) & 0x10;
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t now = ports.In8(0x61) & 0x10;
    EXPECT_NE(now, last);
    last = now;
  }
  ports.Out8(0x61, 0xF3);  // only the control bits 3..0 hold
  // 0xEF masks out bit 4, which flips with this read.
  EXPECT_EQ(ports.In8(0x61) & 0xEF, 0x03);
}

}  // namespace
}  // namespace trevlo::board
