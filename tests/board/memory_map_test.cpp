/*
 * Builds a virtual board from TOML and checks what its physical memory answers at each kind of
 * address: RAM, space nothing backs, loaded images and the firmware area below 1 MiB. The fixture
 * makes a fresh board for each test, so a write in one test cannot show up in another. The refusal
 * test uses no fixture, since its layouts must fail before a board exists, and it matches part of
 * the error text.
 */
#include <gtest/gtest.h>

#include "board_fixture.h"

namespace trevlo::board {
namespace {

using testing::MakeBoard;
using testing::OpenAddressSpace;
using testing::TempDir;
using testing::WriteText;

class MemoryMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The image files must exist before MakeBoard, because the TOML names them relative to this
    // directory.
    WriteText(dir_.path() / "fseg.bin", "$FSEG$");
    WriteText(dir_.path() / "rom.bin", "FLASHROM");
    WriteText(dir_.path() / "low.bin", "LOW");
    board_ = MakeBoard(R"(
      [memory]
      ram_mib = 16
      [[memory.image]]
      address = 0xF0000
      file = "fseg.bin"
      [[memory.image]]
      address = 0xFFFFFFF8
      file = "rom.bin"
      [[memory.image]]
      address = 0x500
      file = "low.bin"
      [pci]
      window = 0xE0000000
    )",
                       dir_.path());
    // A fatal failure here leaves SetUp and skips the test body, so a null board is not
    // dereferenced.
    ASSERT_NE(board_, nullptr);
    OpenAddressSpace(*board_);
  }

  platform::PhysicalMemory& memory() { return board_->memory(); }

  // Declared before board_, so it is destroyed after it and the directory outlives the board.
  TempDir dir_;
  std::unique_ptr<instance::VirtualBoard> board_;
};

TEST_F(MemoryMapTest, RamHoldsEveryWidthLittleEndianAndUnaligned) {
  memory().Write32(0x00123401, 0x11223344);
  EXPECT_EQ(memory().Read8(0x00123401), 0x44);
  EXPECT_EQ(memory().Read16(0x00123402), 0x2233);
  EXPECT_EQ(memory().Read32(0x00123401), 0x11223344u);
  // Replaces the upper two of the four bytes: 44 33 22 11 becomes 44 33 CD AB.
  memory().Write16(0x00123403, 0xABCD);
  EXPECT_EQ(memory().Read32(0x00123401), 0xABCD3344u);
  // The last dword of RAM, and one straddling its end into unbacked space.
  memory().Write32(0x00FFFFFC, 0xCAFEF00D);
  EXPECT_EQ(memory().Read32(0x00FFFFFC), 0xCAFEF00Du);
  EXPECT_EQ(memory().Read32(0x00FFFFFE), 0xFFFFCAFEu);
}

TEST_F(MemoryMapTest, UnbackedSpaceReadsAllOnesAndIgnoresWrites) {
  // From the first byte past 16 MiB of RAM to the last dword below the PCI window, then one
  // address above the window's base.
  for (const std::uint32_t address : {0x01000000u, 0x80000000u, 0xDFFFFFFCu, 0xFEC00000u}) {
    memory().Write32(address, 0);
    memory().Write8(address, 0);
    EXPECT_EQ(memory().Read32(address), 0xFFFFFFFFu) << std::hex << address;
    EXPECT_EQ(memory().Read16(address), 0xFFFF);
    EXPECT_EQ(memory().Read8(address), 0xFF);
  }
}

TEST_F(MemoryMapTest, ImagesAppearAtTheirAddresses) {
  EXPECT_EQ(memory().Read32(0x000F0000), 0x45534624u);  // "$FSE"
  EXPECT_EQ(memory().Read8(0x00000502), 'W');
  // Above RAM an image is a ROM: readable, writes ignored, ones past its end.
  EXPECT_EQ(memory().Read32(0xFFFFFFF8), 0x53414C46u);  // "FLAS"
  memory().Write32(0xFFFFFFF8, 0);
  EXPECT_EQ(memory().Read8(0xFFFFFFFF), 'M');
  EXPECT_EQ(memory().Read32(0xFFFFFFF8), 0x53414C46u);
}

TEST_F(MemoryMapTest, FirmwareAreaIsWriteProtectedShadowRam) {
  memory().Write32(0x000F0000, 0);
  memory().Write8(0x000FFFFF, 0x12);
  EXPECT_EQ(memory().Read32(0x000F0000), 0x45534624u);
  // The image fills only six bytes at 0xF0000, so the rest of the area reads zero, not the ones of
  // unbacked space.
  EXPECT_EQ(memory().Read8(0x000FFFFF), 0x00);
  // A write straddling into the area changes only the RAM byte below it.
  memory().Write16(0x000DFFFF, 0x5A5A);
  EXPECT_EQ(memory().Read8(0x000DFFFF), 0x5A);
  EXPECT_EQ(memory().Read8(0x000E0000), 0x00);
  // Load fills the area despite the write protection that stops memory writes.
  board_->machine().firmwareArea.Load(0xE0010, std::vector<std::uint8_t>{0x24});
  EXPECT_EQ(memory().Read8(0x000E0010), 0x24);
}

TEST(MemoryMapBuildTest, RefusesLayoutsThatCannotBe) {
  TempDir dir;
  WriteText(dir.path() / "img.bin", std::string(32, 'x'));
  // With the 32-byte image, 0xFFFF0 runs 16 bytes past 1 MiB of RAM and 0xFFFFFFF0 runs 16 bytes
  // past 4 GiB. RAM of 3600 MiB ends at 0xE1000000, above the window's base.
  const struct {
    const char* toml;
    const char* error;
  } cases[] = {
      {"[memory]\nram_mib = 1\n[[memory.image]]\naddress = 0xFFFF0\nfile = \"img.bin\"\n",
       "memory.image[0] at 0x000FFFF0-0x0010000F straddles the end of RAM"},
      {"[memory]\nram_mib = 3600\n[pci]\nwindow = 0xE0000000\n", "pci.window at 0xE0000000"},
      {"[[memory.image]]\naddress = 0xE0000010\nfile = \"img.bin\"\n[pci]\nwindow = 0xE0000000\n",
       "overlaps memory.image[0]"},
      {"[[memory.image]]\naddress = 0xFFFFFFF0\nfile = \"img.bin\"\n", "runs past 4 GiB"},
      {"[[memory.image]]\naddress = 0x1000\nfile = \"missing.bin\"\n", "memory.image[0].file: "},
  };
  for (const auto& c : cases) {
    const auto built = instance::VirtualBoard::FromToml(c.toml, dir.path());
    EXPECT_FALSE(built) << c.toml;
    const std::string& error = built.error();
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace trevlo::board
