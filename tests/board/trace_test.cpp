/*
 * Checks the access trace a board writes and the register block it exposes during a software SMI.
 * The first test sends port, memory, MSR and low-memory accesses through one board and compares
 * the whole trace, so both order and format matter. The second attaches its own device to the
 * trigger port and looks at the latch from inside the write.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board_fixture.h"
#include "support/host_bridge_boards.h"

namespace trevlo::board {
namespace {

using testing::MakeBoard;
using testing::OpenAddressSpace;

// The AMD bridge, alone on the bus, and the AMD processor.
const std::string kBoard =
    std::string(test_support::kAmdHostBridgeBoard) + test_support::kAmdProcessor;

TEST(TraceTest, EverySeamAccessIsOneLineInTheStableFormat) {
  auto board = MakeBoard(kBoard);
  OpenAddressSpace(*board);
  board->machine().firmwareArea.Load(0xF0000, std::vector<std::uint8_t>{0x24});
  std::ostringstream trace;
  board->SetTrace(&trace);

  auto& ports = board->ports();
  // Selects bus 1, device 2, function 3 in PCI configuration space. The bridge is alone on the
  // bus, so the data port reads as all ones.
  ports.Out32(0xCF8, 0x810113A0);
  ports.In8(0xCFF);
  ports.Out16(0x80, 0x1234);
  ports.In16(0xCFE);
  board->memory().Read8(0x000F0000);
  board->memory().Write32(0x00001000, 0xA);
  board->memory().Read16(0xE0000000);
  platform::CpuRegisters regs;
  regs.ecx = 0xC001001F;
  // Bit 14 of EDX with EAX zero is traced as one 64-bit value, 0x0000400000000000.
  regs.edx = 1u << 14;
  board->processor().WriteMsr(regs, 0, 0);
  board->processor().ReadMsr(regs, 0, 0);
  regs.ecx = 0x12345678;  // faults: no line
  board->processor().ReadMsr(regs, 0, 0);
  auto buffer = board->lowMemory().Allocate(2);
  const std::uint8_t bytes[2] = {0xAB, 0x01};
  // A buffer write is traced byte by byte, so these two bytes give two lines at successive
  // addresses.
  buffer->Write(0, bytes);
  std::uint8_t back[1];
  buffer->Read(1, back);
  board->processor().TriggerSmi({0xB2, 0xEF, buffer->PhysicalAddress(), 0});

  // The expected text takes the address from the buffer, so the test does not depend on where the
  // allocator puts it.
  const std::string address = [&] {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", buffer->PhysicalAddress());
    return std::string(text);
  }();
  const std::string next = [&] {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", buffer->PhysicalAddress() + 1);
    return std::string(text);
  }();
  EXPECT_EQ(trace.str(),
            "io w 32 0x0CF8 0x810113A0\n"
            "io r 8 0x0CFF 0xFF\n"
            "io w 16 0x0080 0x1234\n"
            "io r 16 0x0CFE 0xFFFF\n"
            "mem r 8 0x000F0000 0x24\n"
            "mem w 32 0x00001000 0x0000000A\n"
            "mem r 16 0xE0000000 0x1022\n"
            "msr w 64 0xC001001F 0x0000400000000000\n"
            "msr r 64 0xC001001F 0x0000400000000000\n"
            "mem w 8 " +
                address +
                " 0xAB\n"
                "mem w 8 " +
                next +
                " 0x01\n"
                "mem r 8 " +
                next +
                " 0x01\n"
                "io w 8 0x00B2 0xEF\n");

  board->SetTrace(nullptr);
  ports.In8(0x61);
  board->memory().Read8(0);
  EXPECT_EQ(trace.str().find("0x0061"), std::string::npos);
}

TEST(TraceTest, TheSmiRegistersAreLatchedOnlyWhileTheTriggerIsDispatched) {
  struct Handler : devices::IoDevice {
    explicit Handler(const devices::SmiLatch& latch) : smi(latch) {}
    std::uint32_t Read(std::uint16_t, unsigned) override { return 0; }
    void Write(std::uint16_t, unsigned, std::uint32_t value) override {
      // Samples the latch during the write itself, as it is empty again once TriggerSmi returns; 0
      // stands for no active block.
      seen = smi.active() != nullptr ? smi.active()->ebx : 0;
      command = value;
    }
    const devices::SmiLatch& smi;
    std::uint32_t seen = 0;
    std::uint32_t command = 0;
  };
  auto board = MakeBoard("");
  Handler handler(board->machine().smi);
  board->machine().io.Attach(0xB2, 1, handler);
  // The port is a byte wide, so of 0x1EF only 0xEF reaches the handler.
  board->processor().TriggerSmi({0xB2, 0x1EF, 0x00012340, 0x00012344});
  EXPECT_EQ(handler.command, 0xEFu);
  EXPECT_EQ(handler.seen, 0x00012340u);
  EXPECT_EQ(board->machine().smi.active(), nullptr);
  board->ports().Out8(0xB2, 0x01);  // a plain OUT carries no call block
  EXPECT_EQ(handler.seen, 0u);
}

}  // namespace
}  // namespace trevlo::board
