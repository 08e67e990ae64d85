#include <gtest/gtest.h>

#include <vector>

#include "board_fixture.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;

class DosTest : public ::testing::Test {
 protected:
  // The folders must exist before the board is made on them. Host names are in mixed case so that
  // an exact match with the DOS spelling can't succeed by luck, and "outside" is a sibling of the
  // drive, one ".." away from its root.
  void SetUp() override {
    fs::create_directories(dir_.path() / "drive" / "Tools");
    fs::create_directories(dir_.path() / "outside");
    testing::WriteText(dir_.path() / "drive" / "Tools" / "Flash.Exe", "program");
    testing::WriteText(dir_.path() / "outside" / "secret.txt", "secret");
    board_ = testing::MakeBoard("[dos]\ndrive_c = \"drive\"\n", dir_.path());
    ASSERT_NE(board_, nullptr);
  }

  platform::Dos& dos() { return board_->dos(); }
  fs::path drive() const { return dir_.path() / "drive"; }

  std::string Read(std::string_view path) {
    auto file = dos().Open(path, "rb");
    if (!file)
      return "<none>";
    std::string text(64, '\0');
    const std::size_t n = file->Read({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    // Cuts off the zero bytes that Read didn't fill, which would otherwise make each comparison
    // fail.
    text.resize(n);
    return text;
  }

  testing::TempDir dir_;
  std::unique_ptr<instance::VirtualBoard> board_;
};

TEST_F(DosTest, NamesMatchWithoutRegardToCaseInEveryPathForm) {
  // Relative forms, with or without "C:", start at the root here. Doubled separators, "." and "/"
  // are accepted as well.
  for (const char* path :
       {"C:\\TOOLS\\FLASH.EXE", "c:\\tools\\flash.exe", "\\Tools\\FLASH.exe", "TOOLS\\FLASH.EXE",
        "C:TOOLS/FLASH.EXE", "\\.\\TOOLS\\\\FLASH.EXE", "\\TOOLS\\..\\TOOLS\\FLASH.EXE"}) {
    EXPECT_EQ(Read(path), "program") << path;
  }
  EXPECT_EQ(Read("A:\\TOOLS\\FLASH.EXE"), "<none>");
  EXPECT_EQ(Read("C:\\TOOLS"), "<none>");  // a folder is no file
  // A pattern that would match FLASH.EXE is not expanded when opening.
  EXPECT_EQ(Read("C:\\TOOLS\\FLA?H.EXE"), "<none>");
  EXPECT_EQ(Read("C:\\"), "<none>");
  EXPECT_EQ(dos().CurrentDrive(), 'C');
}

TEST_F(DosTest, PathsNeverLeaveTheDrive) {
  EXPECT_EQ(Read("C:\\..\\outside\\secret.txt"), "<none>");
  EXPECT_EQ(Read("..\\..\\..\\outside\\secret.txt"), "<none>");
  // ".." at the root stays at the root.
  EXPECT_EQ(Read("C:\\..\\..\\TOOLS\\FLASH.EXE"), "program");
  // Creating is checked apart from reading, as the new file has no host entry to resolve yet. Both
  // ".." stop at the root, so the name lands in the drive folder.
  auto file = dos().Open("..\\..\\NEW.TXT", "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Close());
  EXPECT_TRUE(fs::exists(drive() / "NEW.TXT"));
  EXPECT_FALSE(fs::exists(dir_.path() / "NEW.TXT"));
}

TEST_F(DosTest, SymbolicLinksLeadingOutAreNotFollowed) {
  // Four cases: a folder link leading out, a file link leading out, a link to a file outside that
  // doesn't exist yet, and a link that stays inside.
  fs::create_directory_symlink(dir_.path() / "outside", drive() / "OUT");
  fs::create_symlink(dir_.path() / "outside" / "secret.txt", drive() / "SECRET.TXT");
  fs::create_symlink(dir_.path() / "outside" / "new.txt", drive() / "DANGLE.TXT");
  fs::create_symlink(drive() / "Tools" / "Flash.Exe", drive() / "INSIDE.EXE");
  EXPECT_EQ(Read("C:\\OUT\\SECRET.TXT"), "<none>");
  EXPECT_EQ(Read("C:\\SECRET.TXT"), "<none>");
  EXPECT_EQ(dos().Open("C:\\SECRET.TXT", "wb"), nullptr);
  // Following this link would create new.txt outside the drive, so the missing target must not be
  // taken for a free name.
  EXPECT_EQ(dos().Open("C:\\DANGLE.TXT", "wb"), nullptr);
  EXPECT_EQ(dos().Open("C:\\OUT\\X.TXT", "wb"), nullptr);
  // Removing and renaming act on the link itself on most hosts, but are refused as well, so a link
  // leading out is treated alike by all the calls.
  EXPECT_FALSE(dos().Remove("C:\\SECRET.TXT"));
  EXPECT_FALSE(dos().Rename("C:\\SECRET.TXT", "C:\\MINE.TXT"));
  EXPECT_FALSE(fs::exists(dir_.path() / "outside" / "new.txt"));
  // Shows that the refused "wb" open didn't empty the file before failing.
  EXPECT_EQ(testing::ReadText(dir_.path() / "outside" / "secret.txt"), "secret");
  EXPECT_EQ(Read("C:\\INSIDE.EXE"), "program");  // a link within the drive is fine
}

TEST_F(DosTest, FileModesRenameAndRemove) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  auto file = dos().Open("C:\\copy.bin", "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write(abc), 3u);
  EXPECT_TRUE(file->Close());
  EXPECT_TRUE(fs::exists(drive() / "COPY.BIN"));  // new names are upper case, as on FAT

  file = dos().Open("C:\\COPY.BIN", "ab");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write(abc), 3u);
  // Destroying the file object closes it, so the next open sees the appended bytes.
  file.reset();
  file = dos().Open("C:\\COPY.BIN", "r+b");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Seek(0, platform::SeekOrigin::kEnd));
  EXPECT_EQ(file->Tell(), 6);
  // The file holds "abcabc". Writing "abc" from offset 1 replaces bytes 1 to 3 and leaves the last
  // two, giving "aabcbc"; "r+b" must neither empty the file nor append.
  EXPECT_TRUE(file->Seek(1, platform::SeekOrigin::kBegin));
  EXPECT_EQ(file->Write(abc), 3u);
  file.reset();
  EXPECT_EQ(Read("COPY.BIN"), "aabcbc");

  EXPECT_EQ(dos().Open("C:\\MISSING.BIN", "rb"), nullptr);
  EXPECT_EQ(dos().Open("C:\\MISSING.BIN", "r+b"), nullptr);
  // A missing parent folder is not created on the way.
  EXPECT_EQ(dos().Open("C:\\NODIR\\X.BIN", "wb"), nullptr);
  // A mode without "b" is refused.
  EXPECT_EQ(dos().Open("C:\\COPY.BIN", "w"), nullptr);
  EXPECT_EQ(dos().Open("C:\\TOOLS", "wb"), nullptr);

  EXPECT_TRUE(dos().Rename("C:\\copy.bin", "C:\\TOOLS\\moved.bin"));
  // A plain rename on a POSIX host would replace the target silently. DOS refuses, so the existing
  // file must keep its contents.
  EXPECT_FALSE(dos().Rename("C:\\TOOLS\\MOVED.BIN", "C:\\TOOLS\\flash.exe"));  // target exists
  EXPECT_EQ(Read("C:\\TOOLS\\FLASH.EXE"), "program");
  EXPECT_FALSE(dos().Rename("C:\\NONE.BIN", "C:\\OTHER.BIN"));
  EXPECT_TRUE(dos().Remove("c:\\tools\\moved.BIN"));
  EXPECT_FALSE(fs::exists(drive() / "Tools" / "MOVED.BIN"));
  // Remove is for files; a folder is left alone.
  EXPECT_FALSE(dos().Remove("C:\\TOOLS"));
  EXPECT_FALSE(dos().Remove("C:\\TOOLS\\MOVED.BIN"));
}

// A DOS write is one write: what it moved is on the file when it returns, a whole 32 KiB
// chunk at once, not part of it held back in a buffer until the next write or the close.
TEST_F(DosTest, EachWriteIsOnTheFileWhenItReturns) {
  // The size is read from the host while the file is still open, since closing would flush a
  // buffer and hide the difference.
  auto file = dos().Open("\\COPY.BIN", "wb");
  ASSERT_NE(file, nullptr);
  const std::vector<std::uint8_t> chunk(0x8000, 0xA5);
  std::uintmax_t written = 0;
  // The first 100 bytes put the 32 KiB chunks off any round offset, where a buffer would be likely
  // to hold back a remainder. The sizes expected are 100, 32868, 65636 and 65637.
  for (const std::size_t size : {std::size_t{100}, chunk.size(), chunk.size(), std::size_t{1}}) {
    ASSERT_EQ(file->Write(std::span(chunk).first(size)), size);
    written += size;
    EXPECT_EQ(fs::file_size(drive() / "COPY.BIN"), written) << "after a write of " << size;
  }
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(fs::file_size(drive() / "COPY.BIN"), written);
}

// Unlike "wb", which empties an existing file, CreateNew must fail and leave it as it was.
TEST_F(DosTest, CreateNewTakesOnlyANameNothingHas) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  auto file = dos().CreateNew("C:\\new.bin");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write(abc), 3u);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(Read("NEW.BIN"), "abc");  // made upper case, as on FAT

  fs::create_symlink(drive() / "Tools" / "Flash.Exe", drive() / "INSIDE.EXE");
  // A dangling link still occupies its name, although a check that follows links would report that
  // nothing is there.
  fs::create_symlink(drive() / "NOWHERE.TXT", drive() / "DANGLE.TXT");
  fs::create_symlink(dir_.path() / "outside" / "made.txt", drive() / "OUT.TXT");
  for (const char* taken : {"C:\\NEW.BIN", "\\tools\\flash.exe", "C:\\TOOLS", "C:\\INSIDE.EXE",
                            "C:\\DANGLE.TXT", "C:\\OUT.TXT", "C:\\NODIR\\X.BIN"}) {
    EXPECT_EQ(dos().CreateNew(taken), nullptr) << taken;
  }
  // The failed attempts must not have emptied the files whose names they tried.
  EXPECT_EQ(Read("NEW.BIN"), "abc");
  EXPECT_EQ(Read("C:\\TOOLS\\FLASH.EXE"), "program");
  EXPECT_FALSE(fs::exists(drive() / "NOWHERE.TXT"));
  EXPECT_FALSE(fs::exists(dir_.path() / "outside" / "made.txt"));
}

TEST_F(DosTest, AFileWithoutWritePermissionIsReadOnly) {
  // The host's write permission bits stand for the read-only attribute; the check does not
  // rest on the host refusing the write (root may write anything).
  const fs::path file = drive() / "Tools" / "Flash.Exe";
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Read("C:\\TOOLS\\FLASH.EXE"), "program");
  // Both spellings of the update mode are tried, as C allows the "+" before or after the "b".
  for (const char* mode : {"wb", "ab", "r+b", "rb+"})
    EXPECT_EQ(dos().Open("C:\\TOOLS\\FLASH.EXE", mode), nullptr) << mode;
  // A POSIX host decides on removal by the folder's permissions, not the file's, so it would allow
  // this; DOS refuses to delete a read-only file.
  EXPECT_FALSE(dos().Remove("C:\\TOOLS\\FLASH.EXE"));
  EXPECT_EQ(testing::ReadText(file), "program");

  // Any write bit makes it writable again.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_NE(dos().Open("C:\\TOOLS\\FLASH.EXE", "r+b"), nullptr);
}

TEST_F(DosTest, PauseTakesOneKeyAndReturnsAtOnceWithoutAny) {
  board_->TypeKeys("x");
  EXPECT_EQ(dos().RunCommand("pause"), 0);
  EXPECT_EQ(board_->keyboard().pending(), 0u);
  EXPECT_EQ(dos().RunCommand("PAUSE"), 0);  // nothing typed: no wait
  EXPECT_EQ(board_->transcript().Text(seam::Transcript::Channel::kStandardOutput),
            "Press any key to continue . . .\n"
            "Press any key to continue . . . (no key typed: going on)\n");
  EXPECT_EQ(dos().RunCommand("format c:"), -1);
  // The BIOS buffer holds 15 keystrokes, taken before typed keys.
  board_->TypeKeys("t");
  for (int i = 0; i < 15; ++i)
    EXPECT_TRUE(board_->bios().PushKeystroke(0x1C0D));
  EXPECT_FALSE(board_->bios().PushKeystroke(0x1C0D));
  EXPECT_EQ(board_->keyboard().Take(), 0x1C0D);
}

TEST(DosNoDriveTest, ABoardWithoutDriveOpensNothing) {
  auto board = testing::MakeBoard("");
  EXPECT_EQ(board->dos().Open("C:\\X", "wb"), nullptr);
  EXPECT_FALSE(board->dos().Remove("C:\\X"));
  EXPECT_TRUE(board->dos().StdoutIsDevice());
  // Stands for redirected output, which a program can ask about.
  board->SetStdoutIsDevice(false);
  EXPECT_FALSE(board->dos().StdoutIsDevice());
}

TEST(TranscriptTest, KeepsBothChannelsInOrderAndPrintsColoursOnlyWhenAsked) {
  auto board = testing::MakeBoard("");
  board->console().SetTextColour(14);
  board->console().Write("Banner\n\r");
  board->dos().StandardOutput() << "line" << std::endl;
  board->console().SetTextColour(12);
  board->console().SetBackColour(1);
  board->console().Write("Fail\n\r");
  // The stored text keeps each "\n\r" as written, while Print drops the carriage returns.
  EXPECT_EQ(board->transcript().Text(), "Banner\n\rline\nFail\n\r");
  std::ostringstream plain;
  board->transcript().Print(plain, false);
  EXPECT_EQ(plain.str(), "Banner\nline\nFail\n");
  std::ostringstream ansi;
  board->transcript().Print(ansi, true);
  // DOS and ANSI number red and blue the other way round: bright red 12 becomes 91 and blue 1
  // becomes 44, while yellow 14 becomes 93. Standard output has no colour, so a reset comes before
  // it, and another at the end keeps the reader's terminal from staying coloured.
  EXPECT_EQ(ansi.str(), "\x1b[93;40mBanner\n\x1b[0mline\n\x1b[91;44mFail\n\x1b[0m");
}

// What a program writes is outside text: on a terminal (colours) its control characters are
// escaped and only the transcript's own colour sequences drive the screen; a file gets it as
// written.
TEST(TranscriptTest, OnATerminalTheProgramsControlCharactersAreEscaped) {
  auto board = testing::MakeBoard("");
  board->dos().StandardOutput() << "ROMModelName = \x1b]0;x\x07\n";
  board->console().Write("\x1b[2JSet\n\r");
  std::ostringstream plain;
  board->transcript().Print(plain, false);
  EXPECT_EQ(plain.str(), "ROMModelName = \x1b]0;x\x07\n\x1b[2JSet\n");
  std::ostringstream ansi;
  board->transcript().Print(ansi, true);
  EXPECT_EQ(ansi.str(), "ROMModelName = \\x1B]0;x\\x07\n\x1b[37;40m\\x1B[2JSet\n\x1b[0m");
}

}  // namespace
}  // namespace trevlo::board
