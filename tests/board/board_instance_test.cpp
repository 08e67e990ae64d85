#include "board/instance/board_instance.h"

#include <gtest/gtest.h>

#include "board/instance/board_state.h"
#include "board_fixture.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh src folder with one file per kind of reference: a memory image, a PCI
// dump and a drive folder. inst() is only a path at this point, since SetUp does not create it.
class BoardInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(src() / "dumps");
    fs::create_directories(src() / "files" / "SUB");
    testing::WriteText(src() / "img.bin", "IMG");
    testing::WriteText(src() / "files" / "SUB" / "A.TXT", "a");
    // The bytes are little-endian config space: 86 80 18 29 reads as 8086:2918, the byte at offset
    // 8 is revision 02, 01 06 gives class 0601, and 80 at offset 0x0E marks a multi-function
    // device.
    testing::WriteText(src() / "dumps" / "d.txt",
                       "00:1f.0 ISA bridge\n00: 86 80 18 29 07 00 10 02 02 00 01 06 00 00 80 00\n");
    testing::WriteText(src() / "board.toml",
                       "# kept as written\n[board]\nname = \"Copy me\"\n[[memory.image]]\n"
                       "address = 0xE0000\nfile = \"img.bin\"\n[pci]\ndumps = [\"dumps/d.txt\"]\n"
                       "[dos]\ndrive_c = \"files\"\n");
  }
  fs::path src() const { return dir_.path() / "src"; }
  fs::path inst() const { return dir_.path() / "inst"; }

  testing::TempDir dir_;
};

TEST_F(BoardInstanceTest, MakesASelfContainedInstance) {
  const base::Status made = instance::CreateBoardInstance(inst(), src() / "board.toml");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(testing::ReadText(inst() / "board.toml"), testing::ReadText(src() / "board.toml"));
  EXPECT_EQ(testing::ReadText(inst() / "img.bin"), "IMG");
  EXPECT_TRUE(fs::exists(inst() / "dumps" / "d.txt"));
  EXPECT_EQ(testing::ReadText(inst() / "C" / "SUB" / "A.TXT"), "a");
  EXPECT_EQ(fs::file_size(inst() / instance::kCmosStateFile), 256u);

  fs::remove_all(src());  // the instance needs nothing from where it came from
  auto opened = instance::VirtualBoard::Open(inst());
  ASSERT_TRUE(opened) << opened.error();
  auto& board = *opened;
  testing::OpenAddressSpace(*board);
  EXPECT_EQ(board->memory().Read8(0xE0000), 'I');
  EXPECT_NE(board->dos().Open("C:\\SUB\\A.TXT", "rb"), nullptr);

  std::string facts;
  for (const BoardFact& f : board->Facts())
    facts += f.key + ": " + f.value + "\n";
  EXPECT_NE(facts.find("board: Copy me\nram: 512 MiB\nfirmware area: 0x000E0000-0x000FFFFF\n"
                       "image: 0x000E0000 img.bin\npci window: none\n"
                       "pci: 00:1f.0 ISA bridge [0601]: 8086:2918 (rev 02), subsystem ffff:ffff, "
                       "multi-function\n"
                       "cpu vendor: GenuineIntel\ncmos extended bank: none\n"
                       "cmos update flag: normal\nkeyboard controller: responsive\n"
                       "drive c: "),
            std::string::npos)
      << facts;
}

TEST_F(BoardInstanceTest, RefusesAnExistingFolderThatHoldsAnything) {
  fs::create_directories(inst());
  testing::WriteText(inst() / "keep.txt", "mine");
  const base::Status refused = instance::CreateBoardInstance(inst(), src() / "board.toml");
  EXPECT_FALSE(refused);
  const std::string& error = refused.error();
  EXPECT_NE(error.find("exists and is not an empty folder"), std::string::npos) << error;
  EXPECT_EQ(testing::ReadText(inst() / "keep.txt"), "mine");

  fs::remove(inst() / "keep.txt");  // an empty one is fine
  const base::Status made = instance::CreateBoardInstance(inst(), src() / "board.toml");
  EXPECT_TRUE(made) << made.error();
}

TEST_F(BoardInstanceTest, LeavesNothingBehindWhenTheDescriptionIsBad) {
  const struct {
    const char* toml;
    const char* error;
  } cases[] = {
      {"[memory]\nram_mib = true\n", "memory.ram_mib"},
      {"[[memory.image]]\naddress = 0\nfile = \"missing.bin\"\n", "memory.image[0].file"},
      {"[[memory.image]]\naddress = 0\nfile = \"../img.bin\"\n", "is not a file in the board"},
  };
  testing::WriteText(dir_.path() / "img.bin", "outside");
  for (const auto& c : cases) {
    testing::WriteText(src() / "bad.toml", c.toml);
    const base::Status refused = instance::CreateBoardInstance(inst(), src() / "bad.toml");
    EXPECT_FALSE(refused) << c.toml;
    const std::string& error = refused.error();
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(inst())) << c.toml;
  }
}

TEST_F(BoardInstanceTest, OpenReportsAMissingOrBrokenInstance) {
  std::string error;
  const auto missing = instance::VirtualBoard::Open(inst());
  EXPECT_FALSE(missing);
  error = missing.error();
  EXPECT_NE(error.find(": no such folder; 'trevlo-board new "), std::string::npos) << error;
  const base::Status made = instance::CreateBoardInstance(inst(), src() / "board.toml");
  ASSERT_TRUE(made) << made.error();
  fs::remove_all(inst() / "C");
  const auto noDrive = instance::VirtualBoard::Open(inst());
  EXPECT_FALSE(noDrive);
  error = noDrive.error();
  EXPECT_NE(error.find("drive C's folder is missing; 'mkdir "), std::string::npos) << error;
  EXPECT_NE(error.find("'trevlo-board new DIR --from "), std::string::npos) << error;
  testing::WriteText(inst() / "board.toml", "[memory]\nram_mib = 0\n");
  const auto badFile = instance::VirtualBoard::Open(inst());
  EXPECT_FALSE(badFile);
  error = badFile.error();
  EXPECT_NE(error.find("board.toml: line 2: memory.ram_mib"), std::string::npos) << error;
}

}  // namespace
}  // namespace trevlo::board
