#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "board_fixture.h"
#include "hw/hardware_access.h"
#include "support/host_bridge_boards.h"

namespace trevlo::board {
namespace {

using testing::MakeBoard;
using testing::OpenAddressSpace;

// The AMD bridge given its class and subsystem, a multi-function device at 01:02.3 holding
// bytes below and past register 0xFF, and the AMD processor.
const std::string kBoard = std::string(test_support::kAmdHostBridgeBoard) + R"(
  class = 0x060000
  subsystem_vendor = 0x1AF4
  subsystem_device = 0x1100
  [[pci.function]]
  bdf = "01:02.3"
  vendor = 0x8086
  device = 0x2930
  class = 0x0C0500
  revision = 0x02
  header_type = 0x80
  [[pci.function.bytes]]
  offset = 0x1A0
  values = [0x10, 0x20, 0x30, 0x40]
  [[pci.function.bytes]]
  offset = 0xA0
  values = [0xA0, 0xA1, 0xA2, 0xA3]
)" + test_support::kAmdProcessor;

class PciTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = MakeBoard(kBoard);
    ASSERT_NE(board_, nullptr);
    OpenAddressSpace(*board_);
  }
  platform::Ports& ports() { return board_->ports(); }

  void SetExtendedConfig(bool on) {
    platform::CpuRegisters regs;
    regs.ecx = 0xC001001F;
    ASSERT_TRUE(board_->processor().ReadMsr(regs, 0, 0));
    regs.edx = on ? regs.edx | (1u << 14) : regs.edx & ~(1u << 14);
    ASSERT_TRUE(board_->processor().WriteMsr(regs, 0, 0));
  }

  std::unique_ptr<instance::VirtualBoard> board_;
};

TEST_F(PciTest, PortPathReadsIdentifiersAndByteAndWordLanes) {
  ports().Out32(0xCF8, 0x80000000);
  EXPECT_EQ(ports().In32(0xCF8), 0x80000000u);
  EXPECT_EQ(ports().In32(0xCFC), 0x96001022u);
  ports().Out32(0xCF8, 0x80000008);
  EXPECT_EQ(ports().In32(0xCFC), 0x06000000u);
  ports().Out32(0xCF8, 0x8000002C);
  EXPECT_EQ(ports().In16(0xCFC), 0x1AF4);
  EXPECT_EQ(ports().In16(0xCFE), 0x1100);
  ports().Out32(0xCF8, 0x800102A0);  // 01:00.2 is absent; 01:02.3 is there
  EXPECT_EQ(ports().In32(0xCFC), 0xFFFFFFFFu);
  ports().Out32(0xCF8, 0x800113A0);
  EXPECT_EQ(ports().In8(0xCFC), 0xA0);
  EXPECT_EQ(ports().In8(0xCFD), 0xA1);
  EXPECT_EQ(ports().In8(0xCFE), 0xA2);
  EXPECT_EQ(ports().In8(0xCFF), 0xA3);
  EXPECT_EQ(ports().In16(0xCFE), 0xA3A2);
  EXPECT_EQ(ports().In16(0xCFD), 0xA2A1);
  EXPECT_EQ(ports().In16(0xCFF), 0xFFA3);  // the upper byte is past the data port
  ports().Out8(0xCFD, 0x5B);
  ports().Out16(0xCFE, 0x7C6D);
  EXPECT_EQ(ports().In32(0xCFC), 0x7C6D5BA0u);
}

TEST_F(PciTest, ExtendedRegistersOnlyWhileMsrBit46IsSet) {
  const std::uint32_t address = 0x810113A0;  // 01:02.3 register 0x1A3
  ports().Out32(0xCF8, address);
  EXPECT_EQ(ports().In8(0xCFF), 0xA3);  // bits 27..24 ignored: register 0xA3
  SetExtendedConfig(true);
  ports().Out32(0xCF8, address);
  EXPECT_EQ(ports().In8(0xCFF), 0x40);
  EXPECT_EQ(ports().In32(0xCFC), 0x40302010u);
  SetExtendedConfig(false);
  EXPECT_EQ(ports().In32(0xCFC), 0xA3A2A1A0u);
}

TEST_F(PciTest, WithoutTheEnableBitAndForNarrowAddressAccessesNothingAnswers) {
  ports().Out32(0xCF8, 0x00000000);
  EXPECT_EQ(ports().In32(0xCFC), 0xFFFFFFFFu);
  ports().Out32(0xCF8, 0x80000000);
  ports().Out8(0xCF8, 0x00);  // not CONFIG_ADDRESS
  ports().Out16(0xCFA, 0x0000);
  EXPECT_EQ(ports().In32(0xCF8), 0x80000000u);
  EXPECT_EQ(ports().In8(0xCF8), 0xFF);
}

TEST_F(PciTest, IdentifyingRegistersAreReadOnly) {
  ports().Out32(0xCF8, 0x80000000);
  ports().Out32(0xCFC, 0);
  EXPECT_EQ(ports().In32(0xCFC), 0x96001022u);
  ports().Out32(0xCF8, 0x8000002C);
  ports().Out32(0xCFC, 0);
  EXPECT_EQ(ports().In32(0xCFC), 0x11001AF4u);
  ports().Out32(0xCF8, 0x80000004);  // the command register takes writes
  ports().Out16(0xCFC, 0x0007);
  EXPECT_EQ(ports().In16(0xCFC), 0x0007);
}

TEST_F(PciTest, WindowReachesTheSameSpacesAsThePorts) {
  auto& memory = board_->memory();
  EXPECT_EQ(memory.Read32(0xE0000000), 0x96001022u);
  EXPECT_EQ(memory.Read32(0xE01131A0), 0x40302010u);  // extended registers need no MSR here
  EXPECT_EQ(memory.Read8(0xE01131A3), 0x40);
  EXPECT_EQ(memory.Read16(0xE011300E), 0x0080);
  EXPECT_EQ(memory.Read32(0xE0008000), 0xFFFFFFFFu);  // 00:01.0 absent
  EXPECT_EQ(memory.Read32(0xEFFFFFFC), 0xFFFFFFFFu);
  memory.Write32(0xE01130A0, 0x01020304);
  ports().Out32(0xCF8, 0x800113A0);
  EXPECT_EQ(ports().In32(0xCFC), 0x01020304u);
  memory.Write8(0xE0000000, 0x00);  // read-only through the window too
  EXPECT_EQ(memory.Read16(0xE0000000), 0x1022);
}

TEST(PciWindowTest, NoneWithoutTheKeyAndSizedToFitBelow4GiB) {
  auto none = MakeBoard("[[pci.function]]\nbdf = \"00:00.0\"\nvendor = 0x1022\ndevice = 0x1\n");
  OpenAddressSpace(*none);
  EXPECT_EQ(none->memory().Read32(0xE0000000), 0xFFFFFFFFu);
  EXPECT_FALSE(none->machine().windowBase);

  auto high = MakeBoard(
      "[pci]\nwindow = 0xF8000000\n[[pci.function]]\nbdf = \"00:00.0\"\nvendor = 0x1022\n"
      "device = 0x1\n");
  OpenAddressSpace(*high);
  EXPECT_EQ(high->machine().windowSize, 0x08000000u);  // 128 buses fit
  EXPECT_EQ(high->memory().Read32(0xF8000000), 0x00011022u);
}

TEST(PciDumpTest, DumpedFunctionsWithBoardFileOverrides) {
  testing::TempDir dir;
  testing::WriteText(dir.path() / "dump.txt",
                     "00:1f.3 SMBus: Device 8086:2930 (rev 02)\n"
                     "00: 86 80 30 29 03 01 80 02 02 00 05 0c 00 00 00 00\n"
                     "20: 01 04 00 00 00 00 00 00 00 00 00 00 86 80 00 00\n"
                     "\n"
                     "0000:00:1f.0 ISA bridge: Device 8086:2918\n"
                     "00: 86 80 18 29 07 00 10 02 02 00 01 06 00 00 80 00\n");
  auto board = MakeBoard(
      "[pci]\ndumps = [\"dump.txt\"]\n[[pci.function]]\nbdf = \"00:1f.3\"\n"
      "subsystem_vendor = 0x1AF4\n",
      dir.path());
  ASSERT_NE(board, nullptr);
  auto& ports = board->ports();
  ports.Out32(0xCF8, 0x8000FB00);
  EXPECT_EQ(ports.In32(0xCFC), 0x29308086u);
  ports.Out32(0xCF8, 0x8000FB2C);
  EXPECT_EQ(ports.In32(0xCFC), 0x00001AF4u);  // the override on the dumped bytes
  ports.Out32(0xCF8, 0x8000FB10);
  EXPECT_EQ(ports.In32(0xCFC), 0xFFFFFFFFu);  // a row the dump does not give
  ports.Out32(0xCF8, 0x8000F80C);
  EXPECT_EQ(ports.In32(0xCFC), 0x00800000u);
}

// A dump of the functions with packed addresses `from` up to `to` (either way round), each
// with one row: vendor 0x8086, its packed address as device id.
std::string DumpOf(unsigned from, unsigned to) {
  std::string text;
  const int step = from <= to ? 1 : -1;
  for (unsigned packed = from;; packed = static_cast<unsigned>(static_cast<int>(packed) + step)) {
    char lines[96];
    std::snprintf(lines, sizeof lines, "%02x:%02x.%x Device\n00: 86 80 %02x %02x\n", packed >> 8,
                  (packed >> 3) & 0x1F, packed & 7, packed & 0xFF, packed >> 8);
    text += lines;
    if (packed == to)
      break;
  }
  return text;
}

TEST(PciDumpTest, DumpsOfTensOfThousandsOfFunctionsGiveEachOne) {
  // 20,000 functions in descending order, then 4,000 more in a second dump.
  constexpr unsigned kFirst = 20000, kMore = 4000;
  testing::TempDir dir;
  testing::WriteText(dir.path() / "a.txt", DumpOf(kFirst - 1, 0));
  testing::WriteText(dir.path() / "b.txt", DumpOf(kFirst, kFirst + kMore - 1));
  auto board = MakeBoard("[pci]\ndumps = [\"a.txt\", \"b.txt\"]\n", dir.path());
  ASSERT_NE(board, nullptr);
  auto& ports = board->ports();
  for (const unsigned packed : {0u, 1u, 0x1234u, kFirst - 1, kFirst, kFirst + kMore - 1}) {
    ports.Out32(0xCF8, 0x80000000u | (packed << 8));
    EXPECT_EQ(ports.In32(0xCFC), (packed << 16) | 0x8086u) << packed;
  }
  ports.Out32(0xCF8, 0x80000000u | ((kFirst + kMore) << 8));
  EXPECT_EQ(ports.In32(0xCFC), 0xFFFFFFFFu);

  // The board lists them once each, in bus, device, function order.
  std::vector<std::string> listed;
  for (const BoardFact& f : board->Facts()) {
    if (f.key == "pci")
      listed.push_back(f.value.substr(0, 7));
  }
  ASSERT_EQ(listed.size(), kFirst + kMore);
  EXPECT_EQ(listed.front(), "00:00.0");
  EXPECT_EQ(listed[0x1234], "12:06.4");
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
}

TEST(PciDumpTest, AFunctionGivenTwiceInLargeDumpsIsNamedWithItsLines) {
  testing::TempDir dir;
  // In one dump: 00:00.1 again after 20,000 functions.
  testing::WriteText(dir.path() / "a.txt", DumpOf(0, 19999) + DumpOf(1, 1));
  // Across dumps: the second names the first dump's last function.
  testing::WriteText(dir.path() / "b.txt", DumpOf(0, 19999));
  testing::WriteText(dir.path() / "c.txt", DumpOf(20000, 20001) + DumpOf(19999, 19999));
  const struct {
    const char* dumps;
    const char* error;
  } cases[] = {
      {"[\"a.txt\"]", "a.txt: line 40001: function 00:00.1 was already given at line 3"},
      {"[\"b.txt\", \"c.txt\"]", "c.txt: line 5: function 4e:03.7 is in an earlier dump too"},
  };
  for (const auto& c : cases) {
    const auto built = instance::VirtualBoard::FromToml(
        std::string("[pci]\ndumps = ") + c.dumps + "\n", dir.path());
    EXPECT_FALSE(built);
    const std::string& error = built.error();
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace trevlo::board

namespace trevlo::board {
namespace {

TEST(PciInfo, ClassesAreNamedAsLspciNamesThem) {
  // A sub-class without a name of its own takes its base class's name.
  struct Case {
    const char* classCode;
    const char* line;
  };
  const Case cases[] = {
      {"0x068000", "00:00.0 Bridge [0680]: 1022:1234 (rev 00)"},
      {"0x00FF00", "00:00.0 Unclassified device [00ff]: 1022:1234 (rev 00)"},
      {"0x0C0330", "00:00.0 USB controller [0c03]: 1022:1234 (rev 00)"},
      {"0x060000", "00:00.0 Host bridge [0600]: 1022:1234 (rev 00)"},
      {"0x1A0000", "00:00.0 Class 1a00 [1a00]: 1022:1234 (rev 00)"},
  };
  for (const Case& c : cases) {
    auto board = testing::MakeBoard(
        std::string("[[pci.function]]\nbdf = \"00:00.0\"\nvendor = 0x1022\ndevice = 0x1234\n"
                    "class = ") +
        c.classCode + "\n");
    std::string line;
    for (const BoardFact& f : board->Facts()) {
      if (f.key == "pci")
        line = f.value;
    }
    EXPECT_EQ(line.substr(0, line.find(',')), c.line) << c.classCode;
  }
}

}  // namespace
}  // namespace trevlo::board

namespace trevlo::board {
namespace {

// The Intel bridge with the command register 0x0007 and the status 0xF910 (the capability
// list bit and every error bit); 00:01.0 a bridge (type 1) with the secondary status 0xF900;
// 00:02.0 declares three BARs; 00:03.0 declares none.
const std::string kRegisterBoard = std::string(test_support::kIntelHostBridgeBoard) + R"(
  bytes = [{ offset = 0x04, values = [0x07, 0x00, 0x10, 0xF9] }]
  [[pci.function]]
  bdf = "00:01.0"
  vendor = 0x8086
  device = 0x29C1
  class = 0x060400
  header_type = 0x01
  bytes = [{ offset = 0x1C, values = [0x00, 0x00, 0x00, 0xF9] }]
  [[pci.function]]
  bdf = "00:02.0"
  vendor = 0x1AF4
  device = 0x1000
  class = 0x020000
  [[pci.function.bar]]
  index = 0
  kind = "io"
  size = 0x20
  address = 0xC000
  [[pci.function.bar]]
  index = 1
  size = 0x1000
  address = 0xFEB00000
  [[pci.function.bar]]
  index = 4
  kind = "memory64"
  size = 0x100000
  prefetchable = true
  [[pci.function]]
  bdf = "00:03.0"
  vendor = 0x1AF4
  device = 0x1001
  class = 0x020000
)";

class PciRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = MakeBoard(kRegisterBoard);
    ASSERT_NE(board_, nullptr);
    hardware_ = std::make_unique<hw::HardwareAccess>(board_->platform());
    ASSERT_NE(hardware_->ecamBase, hw::HardwareAccess::kNoEcamBase);
  }
  hw::HardwareAccess& hardware() { return *hardware_; }

  std::unique_ptr<instance::VirtualBoard> board_;
  std::unique_ptr<hw::HardwareAccess> hardware_;
};

TEST_F(PciRegisterTest, StatusErrorBitsAreClearedByWritingOne) {
  const hw::Bus bus{0};
  const hw::Function fn{0};
  // A word write of the command register through the window writes the whole dword back,
  // status included: the errors it read are cleared, the read-only bits stay.
  EXPECT_TRUE(hardware().EcamWriteWord(bus, hw::Device{0}, fn, 0x04, 0x0006));
  EXPECT_EQ(hardware().EcamReadDword(bus, hw::Device{0}, fn, 0x04), 0x00100006u);

  // Through the ports: writing 0 leaves the errors, writing one bit clears that bit only.
  board_ = MakeBoard(kRegisterBoard);
  hardware_ = std::make_unique<hw::HardwareAccess>(board_->platform());
  hardware().PciWriteWord(bus, hw::Device{0}, fn, 0x06, 0x0000);
  EXPECT_EQ(hardware().PciReadWord(bus, hw::Device{0}, fn, 0x06), 0xF910);
  hardware().PciWriteWord(bus, hw::Device{0}, fn, 0x06, 0x2000);  // received master abort
  EXPECT_EQ(hardware().PciReadWord(bus, hw::Device{0}, fn, 0x06), 0xD910);
  hardware().PciWriteByte(bus, hw::Device{0}, fn, 0x06, 0x00);  // the low byte is read-only
  EXPECT_EQ(hardware().PciReadWord(bus, hw::Device{0}, fn, 0x06), 0xD910);
  // A bridge's secondary status works the same way.
  hardware().PciWriteDword(bus, hw::Device{1}, fn, 0x1C, 0xFFFFFFFF);
  EXPECT_EQ(hardware().PciReadWord(bus, hw::Device{1}, fn, 0x1E), 0x0000);
}

TEST_F(PciRegisterTest, DeclaredBarsAnswerSizingWithTheirSizeMask) {
  struct Case {
    std::uint16_t reg;
    std::uint32_t powerOn, sized;
  };
  const Case cases[] = {
      {0x10, 0x0000C001, 0xFFFFFFE1},  // I/O, 32 bytes
      {0x14, 0xFEB00000, 0xFFFFF000},  // memory, 4 KiB
      {0x18, 0x00000000, 0x00000000},  // not declared: hardwired 0
      {0x20, 0x0000000C, 0xFFF0000C},  // 64-bit prefetchable, 1 MiB
      {0x24, 0x00000000, 0xFFFFFFFF},  // its upper half
  };
  const hw::Bus bus{0};
  const hw::Device dev{2};
  const hw::Function fn{0};
  for (const Case& c : cases) {
    EXPECT_EQ(hardware().PciReadDword(bus, dev, fn, c.reg), c.powerOn) << c.reg;
    hardware().PciWriteDword(bus, dev, fn, c.reg, 0xFFFFFFFF);
    EXPECT_EQ(hardware().PciReadDword(bus, dev, fn, c.reg), c.sized) << c.reg;
  }
  // A new base takes the writable bits only; through the window as through the ports.
  EXPECT_TRUE(hardware().EcamWriteDword(bus, dev, fn, 0x14, 0xFEBC1234));
  EXPECT_EQ(hardware().EcamReadDword(bus, dev, fn, 0x14), 0xFEBC1000u);
  // A function that declares no BARs keeps plain bytes there.
  hardware().PciWriteDword(bus, hw::Device{3}, fn, 0x10, 0xFFFFFFFF);
  EXPECT_EQ(hardware().PciReadDword(bus, hw::Device{3}, fn, 0x10), 0xFFFFFFFFu);
}

TEST(PciBarKeys, BadBarsNameTheKey) {
  const struct {
    const char* bar;
    const char* error;
  } cases[] = {
      {"index = 0\nsize = 0x1800\n", "pci.function[0].bar[0].size must be a power of two"},
      {"index = 0\nsize = 8\n", "pci.function[0].bar[0].size must be a power of two from 16"},
      {"index = 0\nkind = \"io\"\nsize = 0x200\n", "from 4 to 0x100 for an I/O BAR"},
      {"index = 6\nsize = 0x1000\n", "pci.function[0].bar[0].index"},
      {"size = 0x1000\n", "pci.function[0].bar[0].index is missing"},
      {"index = 0\nsize = 0x1000\nkind = \"rom\"\n", "kind must be \"memory32\""},
      {"index = 0\nsize = 0x1000\naddress = 0x800\n", "address must be a multiple"},
      {"index = 0\nkind = \"io\"\nsize = 4\nprefetchable = true\n", "memory BARs only"},
  };
  for (const auto& c : cases) {
    const std::string toml =
        std::string("[[pci.function]]\nbdf = \"00:02.0\"\n[[pci.function.bar]]\n") + c.bar;
    const auto built = instance::VirtualBoard::FromToml(toml, ".");
    EXPECT_FALSE(built) << c.bar;
    const std::string& error = built.error();
    EXPECT_NE(error.find(c.error), std::string::npos) << c.bar << " gave: " << error;
  }
  // Slots that the header does not have, or that two BARs share, are refused when the
  // board is built.
  const struct {
    const char* function;
    const char* error;
  } layouts[] = {
      {"header_type = 1\n[[pci.function.bar]]\nindex = 2\nsize = 16\n", "does not fit the 2 BARs"},
      {"[[pci.function.bar]]\nindex = 5\nkind = \"memory64\"\nsize = 16\n", "two slots"},
      {"[[pci.function.bar]]\nindex = 0\nkind = \"memory64\"\nsize = 16\n"
       "[[pci.function.bar]]\nindex = 1\nsize = 16\n",
       "BAR slot 1 is declared twice"},
  };
  for (const auto& c : layouts) {
    const std::string toml = std::string("[[pci.function]]\nbdf = \"00:02.0\"\n") + c.function;
    const auto built = instance::VirtualBoard::FromToml(toml, ".");
    EXPECT_FALSE(built) << c.function;
    const std::string& error = built.error();
    EXPECT_NE(error.find(c.error), std::string::npos) << c.function << " gave: " << error;
  }
}

}  // namespace
}  // namespace trevlo::board
