// The flat-memory set-up: the keyboard controller sequence that opens A20, the switch that
// gives FS its 4 GiB limit, and what is left when the controller does not answer.
#include <gtest/gtest.h>

#include "hw/flat_memory.h"
#include "hw/hardware_access.h"
#include "hw/poll_limits.h"
#include "support/traced_board.h"

namespace trevlo::hw {
namespace {

using test_support::LinesStartingWith;
using test_support::TracedBoard;

TEST(FlatMemory, OpensA20ThroughTheKeyboardControllerAndReachesAllMemory) {
  TracedBoard board("[memory]\nram_mib = 64\n");
  board.StartTrace();
  FlatMemory flat(board.platform());
  const std::vector<std::string> trace = LinesStartingWith(board.TakeTrace(), "io ");

  EXPECT_TRUE(flat.SetUpComplete());
  // Command, data and pulse command, each written only after the input buffer was seen
  // empty, and the controller seen empty again at the end.
  EXPECT_EQ(
      LinesStartingWith(trace, "io w"),
      (std::vector<std::string>{"io w 8 0x0064 0xD1", "io w 8 0x0060 0xDF", "io w 8 0x0064 0xFF"}));
  ASSERT_FALSE(trace.empty());
  EXPECT_TRUE(trace.front().starts_with("io r 8 0x0064 "));
  EXPECT_TRUE(trace.back().starts_with("io r 8 0x0064 "));
  for (std::size_t i = 1; i < trace.size(); ++i) {
    if (trace[i].starts_with("io w")) {
      const std::string status = trace[i - 1];
      ASSERT_TRUE(status.starts_with("io r 8 0x0064 ")) << status;
      EXPECT_EQ(std::stoul(status.substr(14), nullptr, 16) & 0x02, 0u) << status;
    }
  }

  // A20 open: 1 MiB no longer aliases 0; flat mode: far above 64 KiB is reachable.
  flat.FlatWriteByte(0x000000, 0x11);
  flat.FlatWriteByte(0x100000, 0x22);
  EXPECT_EQ(flat.FlatReadByte(0x000000), 0x11);
  flat.FlatWriteDword(0x03FFFFF0, 0xCAFEF00D);
  EXPECT_EQ(flat.FlatReadDword(0x03FFFFF0), 0xCAFEF00Du);
  EXPECT_EQ(flat.FlatReadWord(0x03FFFFF2), 0xCAFEu);
}

TEST(FlatMemory, UnresponsiveKeyboardControllerEndsTheWaitAndReportsTheFailure) {
  TracedBoard board("[keyboard_controller]\nresponsive = false\n");
  board.StartTrace();
  HardwareAccess access(board.platform());
  const std::vector<std::string> trace = board.TakeTrace();

  EXPECT_FALSE(access.SetUpComplete());
  // The first wait gives up after its fixed number of status reads; no command follows.
  EXPECT_EQ(LinesStartingWith(trace, "io r 8 0x0064 ").size(), kKeyboardControllerPolls);
  EXPECT_TRUE(LinesStartingWith(trace, "io w 8 0x0064").empty());
  EXPECT_TRUE(LinesStartingWith(trace, "io w 8 0x0060").empty());

  // The gate stays shut: 1 MiB wraps to 0.
  access.MemWriteByte(0x000000, 0x11);
  access.MemWriteByte(0x100000, 0x22);
  EXPECT_EQ(access.MemReadByte(0x000000), 0x22);
}

}  // namespace
}  // namespace trevlo::hw
