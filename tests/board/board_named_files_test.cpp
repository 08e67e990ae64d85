// Every file and folder a board file names lies in the board file's folder or below it:
// names that climb out, absolute names and links leading out are refused by every loader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "board/instance/board_instance.h"
#include "board_fixture.h"
#include "support/program_run.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;

// A board file's folder `src` holding real data files and links, beside a folder `outside`
// holding the same kinds of files that no board file may reach.
class BoardNamedFilesTest : public ::testing::Test {
 protected:
  // Both folders get the same files, so a name leading outside points at something real and
  // usable. A refusal then comes from the location and not from a missing or malformed file.
  void SetUp() override {
    for (const fs::path& folder : {src(), outside()}) {
      fs::create_directories(folder / "files");
      testing::WriteText(folder / "img.bin", "IMG");
      testing::WriteText(folder / "dump.txt", "00:1f.0 ISA bridge\n00: 86 80 18 29\n");
      testing::WriteText(folder / "record.txt", "\"$CN1368$\",\n1,\n");
      testing::WriteText(folder / "files" / "SECRET.TXT", "secret");
    }
    // A relative link target is resolved from the link's own folder, so this one leads from src up
    // and across to outside. The dump's link below uses an absolute target to cover the other
    // form.
    fs::create_symlink("../outside/img.bin", src() / "out-img.bin");
    fs::create_symlink(outside() / "dump.txt", src() / "out-dump.txt");
    fs::create_symlink("../outside/record.txt", src() / "out-record.txt");
    fs::create_symlink("../outside", src() / "out-dir");
    fs::create_symlink("img.bin", src() / "in-img.bin");  // a link that stays inside
    fs::create_symlink("files", src() / "in-dir");
    // Lies inside the folder but is not a regular file. Opening it for reading could block with no
    // writer, so a loader has to look at the file type first.
    ASSERT_EQ(mkfifo((src() / "fifo.bin").c_str(), 0600), 0);
  }
  fs::path src() const { return dir_.path() / "src"; }
  fs::path outside() const { return dir_.path() / "outside"; }

  // The error building a board from `toml` in src gives; empty when it is built.
  std::string Refusal(const std::string& toml) const {
    const auto board = instance::VirtualBoard::FromToml(toml, src());
    return board ? std::string()
                 : (board.error().empty() ? "refused without a message" : board.error());
  }

  testing::TempDir dir_;
};

TEST_F(BoardNamedFilesTest, NamesLeadingOutOfTheFolderAreRefusedByEveryLoader) {
  // Stops right after "file = " so that each case can append its own quoted name.
  const std::string image = "[[memory.image]]\naddress = 0xE0000\nfile = ";
  // Two kinds of refusal are told apart. A name that is absolute or climbs out as written, such as
  // files/../../outside/files, "is not a file" or "is not a folder" in the board file's folder. A
  // name that looks inside but passes through a link, such as out-dir/img.bin, "leads out" once
  // resolved. The FIFO and the folder named as an image lie inside and fail on their type.
  const struct {
    std::string toml;
    std::string key;
    std::string why;
  } cases[] = {
      {"[dos]\ndrive_c = \"/etc\"\n", "dos.drive_c", "is not a folder in the board file's"},
      {"[dos]\ndrive_c = \"../outside/files\"\n", "dos.drive_c", "is not a folder in the"},
      {"[dos]\ndrive_c = \"out-dir/files\"\n", "dos.drive_c", "leads out of the board file's"},
      {"[dos]\ndrive_c = \"out-dir\"\n", "dos.drive_c", "leads out of the board file's folder"},
      {"[dos]\ndrive_c = \"files/../../outside/files\"\n", "dos.drive_c", "is not a folder in"},
      {image + "\"" + (outside() / "img.bin").string() + "\"\n", "memory.image[0].file",
       "is not a file in the board file's folder"},
      {image + "\"../outside/img.bin\"\n", "memory.image[0].file", "is not a file in the"},
      {image + "\"out-img.bin\"\n", "memory.image[0].file", "leads out of the board file's"},
      {image + "\"out-dir/img.bin\"\n", "memory.image[0].file", "leads out of the board file's"},
      {image + "\"fifo.bin\"\n", "memory.image[0].file", "is not a regular file"},
      {image + "\"files\"\n", "memory.image[0].file", "is not a regular file"},
      {"[pci]\ndumps = [\"out-dump.txt\"]\n", "pci.dumps[0]", "leads out of the board file's"},
      {"[pci]\ndumps = [\"dump.txt\", \"../outside/dump.txt\"]\n", "pci.dumps[1]",
       "is not a file in the"},
      {"[identity]\nsource = \"out-record.txt\"\n", "identity.source", "leads out of the"},
      {"[identity]\nsource = \"out-dir/record.txt\"\n", "identity.source", "leads out of the"},
      {"[acpi]\n[[acpi.ssdt]]\nfile = \"out-img.bin\"\n", "acpi.ssdt[0].file", "leads out of"},
  };
  for (const auto& c : cases) {
    const std::string error = Refusal(c.toml);
    // rfind with position 0 matches only at the start, so the message has to open with the
    // offending key. The index counts too: with dump.txt good and the second dump outside, the key
    // is pci.dumps[1].
    EXPECT_EQ(error.rfind(c.key + ": ", 0), 0u) << c.toml << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.toml << error;
  }
}

TEST_F(BoardNamedFilesTest, LinksThatStayInsideAreFollowed) {
  auto built = instance::VirtualBoard::FromToml(
      "[[memory.image]]\naddress = 0xE0000\nfile = \"in-img.bin\"\n[dos]\ndrive_c = \"in-dir\"\n",
      src());
  ASSERT_TRUE(built) << built.error();
  auto& board = *built;
  testing::OpenAddressSpace(*board);
  EXPECT_EQ(board->memory().Read8(0xE0000), 'I');
  EXPECT_NE(board->dos().Open("C:\\SECRET.TXT", "rb"), nullptr);
}

TEST_F(BoardNamedFilesTest, NewCopiesNothingFromOutsideTheFolder) {
  // As a user runs it: the board file names /etc (or a folder outside) as drive C.
  for (const std::string& drive : {std::string("/etc"), std::string("../outside/files")}) {
    // Each round overwrites the same board file. The instance path is reused as well, which works
    // because a refused command leaves no folder there.
    testing::WriteText(src() / "board.toml", "[dos]\ndrive_c = \"" + drive + "\"\n");
    const fs::path inst = dir_.path() / "inst";
    // Goes through the real program and not CreateBoardInstance, so the exit status and the text
    // on standard error are covered too.
    const test_support::ProgramRun run = test_support::RunProgram(
        "trevlo-board",
        "new '" + inst.string() + "' --from '" + (src() / "board.toml").string() + "'",
        dir_.path());
    EXPECT_EQ(run.status, 1) << drive;
    EXPECT_NE(run.err.find("dos.drive_c: "), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(inst)) << drive;
  }
}

TEST_F(BoardNamedFilesTest, AnInstanceWhoseImageBecameALinkOutIsNotOpened) {
  testing::WriteText(src() / "board.toml",
                     "[[memory.image]]\naddress = 0xE0000\nfile = \"img.bin\"\n");
  const fs::path inst = dir_.path() / "inst";
  std::string error;
  const base::Status made = instance::CreateBoardInstance(inst, src() / "board.toml");
  ASSERT_TRUE(made) << made.error();
  fs::remove(inst / "img.bin");
  fs::create_symlink(outside() / "img.bin", inst / "img.bin");
  const auto opened = instance::VirtualBoard::Open(inst);
  EXPECT_FALSE(opened);
  error = opened.error();
  EXPECT_NE(error.find("memory.image[0].file: "), std::string::npos) << error;
  EXPECT_NE(error.find("leads out of the board file's folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace trevlo::board
