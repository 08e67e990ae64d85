// The memory-mapped configuration window: discovery of its base at construction, the
// dword address and byte lane of each access, and the refusals when there is none.
#include <gtest/gtest.h>

#include <array>

#include "board_pieces.h"
#include "hw/hardware_access.h"
#include "support/traced_board.h"

namespace trevlo::hw {
namespace {

using test_support::LinesStartingWith;
using test_support::TracedBoard;

// The cases describe a virtual board in TOML text, construct HardwareAccess on it, and check both
// its answers and the exact port and memory accesses in the trace. Construction performs the
// window discovery, so a case that examines it has to call StartTrace first; TakeTrace empties the
// record while recording goes on. The helper here places the window lines directly under [pci],
// ahead of the function tables, so that they stay keys of that section.
std::string WindowBoard(const std::string& window) {
  return "[pci]\n" + window + R"(
[[pci.function]]
bdf = "00:00.0"
vendor = 0x8086
device = 0x29C0
class = 0x060000
revision = 0x02
)" + testing::NicFunction(0x1A0);
}

// A found window and a failed search differ in their last read, so each row fixes the count of
// bases tried as well as the resulting base.
TEST(EcamDiscovery, FindsTheWindowAtItsCandidateAndNeverBelow0xB2000000) {
  struct Case {
    const char* window;
    bool found;
    std::uint32_t base;
    std::size_t candidates;  // window bases tried
  };
  // Bases are tried downwards from 0xFE000000 in steps of 0x02000000. For 0xE0000000 that makes
  // (0xFE - 0xE0) / 2 + 1 = 16 tries, and reaching 0xB2000000 takes 39. A window at 0xB0000000
  // lies one step past the end, so it costs the same 39 tries as having no window.
  const Case cases[] = {
      {"window = 0xE0000000", true, 0xE0000000, 16},
      {"window = 0xF8000000", true, 0xF8000000, 4},
      {"window = 0xFE000000", true, 0xFE000000, 1},
      {"window = 0xB2000000\nwindow_buses = 16", true, 0xB2000000, 39},
      {"window = 0xB0000000", false, HardwareAccess::kNoEcamBase, 39},
      {"", false, HardwareAccess::kNoEcamBase, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    TracedBoard board(WindowBoard(c.window));
    board.StartTrace();
    HardwareAccess access(board.platform());
    const std::vector<std::string> trace = board.TakeTrace();

    EXPECT_EQ(access.ecamFound, c.found);
    EXPECT_EQ(access.ecamBase, c.base);
    // Registers 0x00 and 0x08 of 00:00.0 through the ports, before any window read.
    const std::vector<std::string> ports = LinesStartingWith(trace, "io r 32 0x0CFC");
    // Register 0x00 holds the device ID above the vendor ID, and register 0x08 the class code
    // above the revision, which gives the two expected dwords from the bridge's entry.
    ASSERT_GE(ports.size(), 2u);
    EXPECT_EQ(ports[0], "io r 32 0x0CFC 0x29C08086");
    EXPECT_EQ(ports[1], "io r 32 0x0CFC 0x06000002");
    // Register 0x00 at each candidate, and 0x08 only where 0x00 matched.
    const std::vector<std::string> window = LinesStartingWith(trace, "mem r 32 ");
    // A match adds the confirming read of register 0x08: the window at 0xE0000000 gives 16 + 1 =
    // 17 reads, a failed search exactly 39.
    const std::size_t expected = c.candidates + (c.found ? 1 : 0);
    ASSERT_EQ(window.size(), expected);
    EXPECT_TRUE(window.front().starts_with("mem r 32 0xFE000000 "));
    if (c.found) {
      char last[40];
      std::snprintf(last, sizeof last, "mem r 32 0x%08X 0x06000002", c.base + 8);
      EXPECT_EQ(window.back(), last);
    } else {
      EXPECT_TRUE(window.back().starts_with("mem r 32 0xB2000000 "));
    }
  }
}

// The reference device need not be 00:00.0. Its own offset is added to each candidate: (3 << 20) +
// (0x1F << 15) = 0x3F8000, so the first probe is at 0xFE3F8000.
TEST(EcamDiscovery, UsesTheFirstPresentDeviceWhereverItLies) {
  TracedBoard board(R"(
[pci]
window = 0xE0000000
[[pci.function]]
bdf = "03:1f.0"
vendor = 0x10EC
device = 0x8168
class = 0x020000
)");
  board.StartTrace();
  HardwareAccess access(board.platform());
  EXPECT_EQ(access.ecamBase, 0xE0000000u);
  const std::vector<std::string> window = LinesStartingWith(board.TakeTrace(), "mem r 32 ");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(window.front().starts_with("mem r 32 0xFE3F8000 "));  // bus 3, device 0x1F
}

TEST(EcamDiscovery, MachineWithoutDevicesHasNoWindowAndTouchesNoMemory) {
  TracedBoard board("[pci]\nwindow = 0xE0000000\n");
  board.StartTrace();
  HardwareAccess access(board.platform());
  EXPECT_FALSE(access.ecamFound);
  EXPECT_EQ(access.ecamBase, HardwareAccess::kNoEcamBase);
  const std::vector<std::string> construction = board.TakeTrace();
  EXPECT_TRUE(LinesStartingWith(construction, "mem r").empty());
  // With nothing present, the scan reads once for each of 32 devices on 256 buses, 8192 reads in
  // all.
  EXPECT_EQ(LinesStartingWith(construction, "io r 32 0x0CFC").size(),
            256u * 32u + 1u);  // + the AMD check

  const Bus bus{0};
  const Device device{0};
  const Function function{0};
  EXPECT_EQ(access.EcamReadByte(bus, device, function, 0x00), 0xFF);
  EXPECT_EQ(access.EcamReadWord(bus, device, function, 0x00), 0xFFFF);
  EXPECT_EQ(access.EcamReadDword(bus, device, function, 0x00), 0xFFFFFFFFu);
  EXPECT_FALSE(access.EcamWriteByte(bus, device, function, 0x40, 1));
  EXPECT_FALSE(access.EcamWriteWord(bus, device, function, 0x40, 1));
  EXPECT_FALSE(access.EcamWriteDword(bus, device, function, 0x40, 1));
  // The buffer starts as zeros, so all ones in its first and last dwords show that the read filled
  // it. That block read still returns true without a window, whereas the block write is refused.
  std::array<std::uint32_t, 1024> config{};
  EXPECT_TRUE(access.EcamReadConfig4K(bus, device, function, config));
  EXPECT_EQ(config[0], 0xFFFFFFFFu);
  EXPECT_EQ(config[1023], 0xFFFFFFFFu);
  EXPECT_FALSE(access.EcamWriteConfig4K(bus, device, function, config));
  EXPECT_FALSE(access.EcamLocate(bus, device, function, 0x10));

  // The construction trace was already taken, so an empty one here proves that none of the calls
  // above reached ports or memory.
  EXPECT_TRUE(board.TakeTrace().empty());
}

TEST(EcamAccess, AddressesTheDwordAndTakesTheRegistersLane) {
  TracedBoard board(WindowBoard("window = 0xE0000000"));
  HardwareAccess access(board.platform());
  const Bus bus{1};
  const Device device{2};
  const Function function{3};

  // The address is 0xE0000000 + (1 << 20) + (2 << 15) + (3 << 12) + 0x1A0; the low two bits of
  // 0x1A3 become lane 3.
  ASSERT_TRUE(access.EcamLocate(bus, device, function, 0x1A3));
  EXPECT_EQ(access.ecamAddress, 0xE01131A0u);
  EXPECT_EQ(access.ecamLane, 3);

  board.StartTrace();
  EXPECT_EQ(access.EcamReadByte(bus, device, function, 0x1A3), 0x44);
  EXPECT_EQ(board.TakeTrace(), (std::vector<std::string>{"mem r 32 0xE01131A0 0x44332211"}));
  EXPECT_EQ(access.EcamReadByte(bus, device, function, 0x1A1), 0x22);
  EXPECT_EQ(access.EcamReadWord(bus, device, function, 0x1A0), 0x2211);
  EXPECT_EQ(access.EcamReadWord(bus, device, function, 0x1A2), 0x4433);
  EXPECT_EQ(access.EcamReadWord(bus, device, function, 0x1A1), 0x4433);  // high half off lane 0
  // A dword access drops the low two register bits, so 0x1A2 returns the whole dword at 0x1A0.
  EXPECT_EQ(access.EcamReadDword(bus, device, function, 0x1A2), 0x44332211u);
  // Discards the reads so far, because the comparison below expects the writes' accesses alone.
  board.TakeTrace();

  // Narrow writes read the dword, replace their part and write the dword back.
  EXPECT_TRUE(access.EcamWriteByte(bus, device, function, 0x1A1, 0xAB));
  EXPECT_TRUE(access.EcamWriteWord(bus, device, function, 0x1A2, 0xBEEF));
  EXPECT_TRUE(access.EcamWriteWord(bus, device, function, 0x1A0, 0x0102));
  // Each write starts from the previous result, so a lost neighbouring byte would show in the next
  // read.
  EXPECT_EQ(board.TakeTrace(), (std::vector<std::string>{
                                   "mem r 32 0xE01131A0 0x44332211",
                                   "mem w 32 0xE01131A0 0x4433AB11",
                                   "mem r 32 0xE01131A0 0x4433AB11",
                                   "mem w 32 0xE01131A0 0xBEEFAB11",
                                   "mem r 32 0xE01131A0 0xBEEFAB11",
                                   "mem w 32 0xE01131A0 0xBEEF0102",
                               }));

  // 64 dwords cover the 256 bytes of conventional configuration space.
  std::array<std::uint32_t, 64> config{};
  EXPECT_TRUE(access.EcamReadConfig256(bus, device, function, config));
  EXPECT_EQ(config[0], 0x10001AF4u);
}

}  // namespace
}  // namespace trevlo::hw
