// PCI configuration space through 0xCF8/0xCFC, and the device search.
#include <gtest/gtest.h>

#include <algorithm>

#include "board_pieces.h"
#include "hw/hardware_access.h"
#include "support/traced_board.h"

namespace trevlo::hw {
namespace {

using test_support::LinesStartingWith;
using test_support::TracedBoard;

// An Intel host bridge, and the network controller's bytes at register 0x40.
const std::string kPortBoard = R"(
[[pci.function]]
bdf = "00:00.0"
vendor = 0x8086
device = 0x1237
class = 0x060000
)" + testing::NicFunction(0x40);

// The expected address is bit 31, register bits 11..8 shifted to 24, bus to 16, device to 11,
// function to 8, and the register with its two low bits cleared. Those two bits select the data
// port instead. For the first case 0x80000000 + 0x01000000 + 0x10000 + 0x1000 + 0x300 + 0xA0 makes
// 0x810113A0, and 0xCFC + 3 makes 0xCFF.
TEST(Cf8Address, BuildsAddressAndDataPortFromTheRegister) {
  TracedBoard board("");
  HardwareAccess access(board.platform());
  struct Case {
    std::uint8_t bus, device, function;
    std::uint16_t reg;
    std::uint32_t address;
    std::uint16_t dataPort;
  };
  const Case cases[] = {
      {1, 2, 3, 0x1A3, 0x810113A0, 0xCFF},  // register bits 11..8 in address bits 27..24
      {0, 0x18, 0, 0x000, 0x8000C000, 0xCFC},
      {0xFF, 0x1F, 7, 0xFFE, 0x8FFFFFFC, 0xCFE},
      {0, 0, 0, 0x0F5, 0x800000F4, 0xCFD},
  };
  for (const Case& c : cases) {
    // The result is left in two members of the access object, so it has to be checked before the
    // next case overwrites it.
    access.BuildCf8Address(Bus{c.bus}, Device{c.device}, Function{c.function}, c.reg);
    EXPECT_EQ(access.cf8Address, c.address) << std::hex << c.reg;
    EXPECT_EQ(access.cf8DataPort, c.dataPort) << std::hex << c.reg;
  }
}

// Comparing whole traces pins the order and width of the port accesses. The address is written
// before every data access, even when it has not changed, and register 0x42 is read as 16 bits at
// 0xCFC + 2.
TEST(PciPortPath, WritesTheAddressThenAccessesTheRegistersLane) {
  TracedBoard board(kPortBoard);
  HardwareAccess access(board.platform());
  board.StartTrace();
  // Without the extended set-up the bridge ignores address bits 27..24 (register 0xA3).
  EXPECT_EQ(access.PciReadByte(Bus{1}, Device{2}, Function{3}, 0x1A3), 0x00);
  EXPECT_EQ(board.TakeTrace(),
            (std::vector<std::string>{"io w 32 0x0CF8 0x810113A0", "io r 8 0x0CFF 0x00"}));

  const Bdf nic = Bdf::Of(Bus{1}, Device{2}, Function{3});
  // The function holds 0x11, 0x22, 0x33, 0x44 from register 0x40 up, so the little-endian dword is
  // 0x44332211 and the word at 0x42 is its upper half.
  EXPECT_EQ(access.PciReadDword(nic, 0x40), 0x44332211u);
  EXPECT_EQ(access.PciReadWord(nic, 0x42), 0x4433u);
  EXPECT_EQ(access.PciReadByte(nic, 0x41), 0x22u);
  // The two writes touch register 0x43 and registers 0x40..0x41. The 0x33 at 0x42 must survive
  // them, which gives 0xAB33BEEF in the dword read back.
  access.PciWriteByte(nic, 0x43, 0xAB);
  access.PciWriteWord(nic, 0x40, 0xBEEF);
  EXPECT_EQ(access.PciReadDword(Bus{1}, Device{2}, Function{3}, 0x40), 0xAB33BEEFu);
  EXPECT_EQ(board.TakeTrace(), (std::vector<std::string>{
                                   "io w 32 0x0CF8 0x80011340",
                                   "io r 32 0x0CFC 0x44332211",
                                   "io w 32 0x0CF8 0x80011340",
                                   "io r 16 0x0CFE 0x4433",
                                   "io w 32 0x0CF8 0x80011340",
                                   "io r 8 0x0CFD 0x22",
                                   "io w 32 0x0CF8 0x80011340",
                                   "io w 8 0x0CFF 0xAB",
                                   "io w 32 0x0CF8 0x80011340",
                                   "io w 16 0x0CFC 0xBEEF",
                                   "io w 32 0x0CF8 0x80011340",
                                   "io r 32 0x0CFC 0xAB33BEEF",
                               }));

  // An absent function reads all ones in every width.
  EXPECT_EQ(access.PciReadDword(Bus{9}, Device{0}, Function{0}, 0x00), 0xFFFFFFFFu);
  EXPECT_EQ(access.PciReadWord(Bus{9}, Device{0}, Function{0}, 0x02), 0xFFFFu);
}

TEST(PciPortPath, ConfigBlocksMoveEveryDwordInRegisterOrder) {
  TracedBoard board(kPortBoard);
  HardwareAccess access(board.platform());
  const Bdf nic = Bdf::Of(Bus{1}, Device{2}, Function{3});
  std::array<std::uint32_t, 64> config{};
  board.StartTrace();
  access.PciReadConfig256(nic, config);
  // Keeping only the address writes leaves one line per dword: 64 lines, for registers 0x00 to
  // 0xFC in steps of 4.
  const std::vector<std::string> addresses = LinesStartingWith(board.TakeTrace(), "io w 32 0x0CF8");
  ASSERT_EQ(addresses.size(), 64u);
  EXPECT_EQ(addresses.front(), "io w 32 0x0CF8 0x80011300");
  EXPECT_EQ(addresses.back(), "io w 32 0x0CF8 0x800113FC");
  EXPECT_EQ(config[0], 0x10001AF4u);
  // The array is indexed by dword, so element 0x10 is register 0x10 * 4 = 0x40.
  EXPECT_EQ(config[0x10], 0x44332211u);

  config[0x10] = 0x01020304;
  // The block write also covers registers that ignore writes, so the test checks both a register
  // that takes the new value and the identifier that does not.
  access.PciWriteConfig256(nic, config);
  EXPECT_EQ(access.PciReadDword(nic, 0x40), 0x01020304u);
  EXPECT_EQ(access.PciReadDword(nic, 0x00), 0x10001AF4u);  // read-only identifier kept
}

// Function 0 of device 1 is multi-function; device 2's is not, so its function 1 is never
// examined.
const std::string kSearchBoard = std::string(testing::kAmdHostBridge) + R"([[pci.function]]
bdf = "00:01.0"
vendor = 0x8086
device = 0x0001
class = 0x0C0330
header_type = 0x80
[[pci.function]]
bdf = "00:01.1"
vendor = 0x1022
device = 0x43D5
class = 0x0C0320
[[pci.function]]
bdf = "00:01.2"
vendor = 0x1022
device = 0x1450
class = 0x010601
[[pci.function]]
bdf = "00:02.0"
vendor = 0x1234
device = 0x1111
class = 0x030000
[[pci.function]]
bdf = "00:02.1"
vendor = 0x1022
device = 0x1450
class = 0x0C0330
[[pci.function]]
bdf = "02:00.0"
vendor = 0x1022
device = 0x7901
class = 0x0C0330
)";

class PciFindDeviceTest : public ::testing::Test {
 protected:
  PciFindDeviceTest() : board(kSearchBoard), access(board.platform()) {}

  static Bdf At(std::uint8_t bus, std::uint8_t device, std::uint8_t function) {
    return Bdf::Of(Bus{bus}, Device{device}, Function{function});
  }

  // The board is declared first because members are initialised in declaration order and the
  // access object is built from the board's platform.
  TracedBoard board;
  HardwareAccess access;
};

TEST_F(PciFindDeviceTest, SkipCountWalksMatchesInBusDeviceFunctionOrder) {
  // 0xFFFF in the upper half leaves the device open, so all reachable functions of vendor 0x1022
  // match. 00:02.1 has that vendor too but is missing from the list, and a skip of 4 runs out of
  // matches and gives the empty Bdf.
  const Bdf expected[] = {At(0, 0, 0), At(0, 1, 1), At(0, 1, 2), At(2, 0, 0), Bdf{}};
  for (std::uint8_t skip = 0; skip < std::size(expected); ++skip) {
    EXPECT_EQ(access.PciFindDevice(PciId{0xFFFF1022}, skip), expected[skip]) << int{skip};
  }
  EXPECT_EQ(access.PciFindDevice(PciId{0xFFFF1022}), At(0, 0, 0));
  // The untyped form takes the skip count and the match mode as plain arguments and must agree
  // with the PciId form.
  EXPECT_EQ(access.PciFindDevice(0xFFFF1022, 1, kPciMatchIdentifier), At(0, 1, 1));
}

TEST_F(PciFindDeviceTest, IdentifierMatchesWholeValueOrEitherHalf) {
  struct Case {
    std::uint32_t match;
    Bdf found;
  };
  // The device identifier is in the upper half and the vendor in the lower; a half of 0xFFFF
  // matches anything. 0x1450 occurs at 00:00.0 and again at 00:01.2, and the search returns the
  // lower address.
  const Case cases[] = {
      {0x14501022, At(0, 0, 0)},                             // exact
      {0x1450FFFF, At(0, 0, 0)},                             // any vendor
      {0x7901FFFF, At(2, 0, 0)}, {0xFFFF1234, At(0, 2, 0)},  // any device
      {0x11111022, Bdf{}},                                   // no such pair
      {0xFFFFFFFF, Bdf{}},                                   // what absent functions 00:01.3-7 read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(access.PciFindDevice(PciId{c.match}), c.found) << std::hex << c.match;
  }
}

TEST_F(PciFindDeviceTest, ClassMatchesWithOneOrTwoWildBytes) {
  struct Case {
    std::uint32_t match;
    std::uint8_t skip;
    Bdf found;
  };
  // Each byte of the class value that is 0xFF is left open. 0x0C03FF matches 00:01.0 (0x0C0330)
  // and then 00:01.1 (0x0C0320), so a skip of 1 gives the second. 0xFF00FF fixes the middle byte
  // alone, which passes the host bridge first and then finds 00:02.0.
  const Case cases[] = {
      {0x0C0330, 0, At(0, 1, 0)}, {0x0C0330, 1, At(2, 0, 0)},  // 00:02.1 is never examined
      {0x0C03FF, 1, At(0, 1, 1)}, {0xFF0601, 0, At(0, 1, 2)},
      {0x0CFFFF, 2, At(2, 0, 0)}, {0xFF00FF, 1, At(0, 2, 0)},
      {0xFFFF01, 0, At(0, 1, 2)}, {0xFFFFFF, 0, Bdf{}},  // absent functions read 0xFFFFFF
      {0x0C0340, 0, Bdf{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(access.PciFindDevice(PciClass{c.match}, c.skip), c.found)
        << std::hex << c.match << " skip " << int{c.skip};
  }
}

// The value 0x14501022 would match 00:00.0 as an identifier, so it is the mode number alone that
// makes both calls fail.
TEST_F(PciFindDeviceTest, UnknownModeMatchesNothing) {
  EXPECT_EQ(access.PciFindDevice(0x14501022, 0, 2), Bdf{});
  EXPECT_FALSE(access.PciMatchFunction(Bus{0}, Device{0}, Function{0}, 0x14501022, 7));
}

TEST_F(PciFindDeviceTest, OnlyMultiFunctionDevicesHaveFunctionsOneToSevenExamined) {
  board.StartTrace();
  // No function has this identifier, so the search cannot stop early and the trace covers the
  // complete scan.
  EXPECT_EQ(access.PciFindDevice(PciId{0xDEADBEEF}), Bdf{});
  const std::vector<std::string> trace = board.TakeTrace();
  // Whole lines are compared, so the count is of address writes to register 0x00 of exactly that
  // function.
  const auto addressed = [&](const char* line) {
    return std::count(trace.begin(), trace.end(), std::string(line));
  };
  EXPECT_GT(addressed("io w 32 0x0CF8 0x80000900"), 0);  // 00:01.1
  EXPECT_EQ(addressed("io w 32 0x0CF8 0x80001100"), 0);  // 00:02.1
  EXPECT_EQ(addressed("io w 32 0x0CF8 0x80010100"), 0);  // 01:00.1 (absent device)
  // Function 0 of all 8192 devices is probed.
  EXPECT_GE(LinesStartingWith(trace, "io r 32 0x0CFC").size(), 256u * 32u);
}

}  // namespace
}  // namespace trevlo::hw
