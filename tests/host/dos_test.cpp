// Drive C on the host: finding the FAT drive, DOS paths both ways, files and "pause".
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "fake_system.h"
#include "host/dos_drive.h"
#include "host/host_dos.h"
#include "support/hostile_files.h"

namespace trevlo::host::testing {
namespace {

using ::testing::HasSubstr;

// The mount table is passed as text, so the cases do not depend on how the machine running the
// test is mounted.
TEST(DosDriveTest, TheMountHoldingTheDirectoryIsTheLongestLeadingMountPoint) {
  // The lines differ in the optional fields before the lone hyphen (shared:1, shared:2, none), so
  // the file system type has no fixed column and has to be found after the hyphen.
  const std::vector<MountEntry> mounts = ParseMountInfo(
      "22 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 8:17 / /mnt/usb\\040stick rw,relatime shared:2 - vfat /dev/sdb1 rw,fmask=0022\n"
      "41 22 8:18 / /mnt/usb rw - ext4 /dev/sdb2 rw\n"
      "garbage line\n");
  // Four lines go in and three entries come out: a line without the expected fields is dropped and
  // does not fail the rest.
  ASSERT_EQ(mounts.size(), 3u);
  // The mount table writes a space in a path as the four characters \040, which must become one
  // space again before paths are compared.
  EXPECT_EQ(mounts[1].mountPoint, "/mnt/usb stick");
  EXPECT_EQ(mounts[1].fsType, "vfat");
  struct Case {
    const char* directory;
    const char* mountPoint;
  } const cases[] = {
      {"/mnt/usb stick/tools", "/mnt/usb stick"},
      {"/mnt/usb stick", "/mnt/usb stick"},
      {"/mnt/usb/x", "/mnt/usb"},
      {"/mnt/usbx", "/"},  // a leading part of a name is no leading directory
      {"/home", "/"},
  };
  for (const Case& c : cases) {
    // The result is used without a null check because "/" is in the table and holds every absolute
    // path. For "/mnt/usb stick/tools" the text "/mnt/usb" also leads, but a space follows it and
    // not a slash.
    EXPECT_EQ(MountHolding(mounts, c.directory)->mountPoint, c.mountPoint) << c.directory;
  }
  EXPECT_TRUE(IsFatFileSystem("vfat"));
  EXPECT_TRUE(IsFatFileSystem("msdos"));
  // exfat is a different format despite its name, so looking for the letters "fat" in the type
  // would accept too much.
  EXPECT_FALSE(IsFatFileSystem("exfat"));
}

TEST(DosDriveTest, ChoosingTheDrive) {
  TempDir temp;
  const std::string drive = temp.Mkdir("drive");
  const std::string info = "40 22 8:17 / " + drive + " rw - vfat /dev/sdb1 rw\n";
  EXPECT_EQ(DosDrive::Choose("", true, info, drive + "/tools")->root(), drive);
  // Not on FAT: the tool refuses, other commands work in the current directory.
  const auto notFat = DosDrive::Choose("", true, "", "/home/user");
  EXPECT_FALSE(notFat);
  EXPECT_THAT(notFat.error(),
              HasSubstr("the current directory /home/user is not on a FAT file system"));
  EXPECT_THAT(notFat.error(), HasSubstr("--drive-root DIR"));
  EXPECT_EQ(DosDrive::Choose("", false, "", "/home/user")->root(), "/home/user");
  // A named root must be a directory.
  EXPECT_EQ(DosDrive::Choose(drive, true, "", "/")->root(), drive);
  const auto missing = DosDrive::Choose(drive + "/missing", true, "", "/");
  EXPECT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("is not a directory"));
}

// trevlo --drive-root DIR against everything that can stand at DIR: only a folder is a drive,
// and nothing else is opened or read (a FIFO does not hang the choice, the 6 GiB file is not
// read).
TEST(DosDriveTest, ANamedRootIsAFolderWhateverStandsThere) {
  for (const test_support::HostileKind kind : test_support::AllHostileKinds()) {
    SCOPED_TRACE(test_support::HostileKindName(kind));
    TempDir temp;
    const std::string root = temp.path() + "/root";
    test_support::Plant(kind, root, "x", temp.path() + "/elsewhere");
    const base::Result<DosDrive> drive = DosDrive::Choose(root, true, "", "/");
    EXPECT_EQ(static_cast<bool>(drive), kind == test_support::HostileKind::kFolder);
    if (!drive) {
      EXPECT_EQ(drive.error(), "the drive root " + root + " is not a directory");
    }
  }
}

TEST(DosDriveTest, DosPathsBothWays) {
  TempDir temp;
  const std::string root = temp.Mkdir("c");
  temp.Write("c/Tools/Trevlo.exe", "MZ");
  // The second argument is the current directory, from which the relative cases below start.
  const DosDrive drive(root, root + "/Tools");

  EXPECT_EQ(drive.DosPathOf(root + "/Tools/Trevlo.exe"), "C:\\Tools\\Trevlo.exe");
  // The root keeps its backslash, because "C:" alone would mean the current directory of the
  // drive.
  EXPECT_EQ(drive.DosPathOf(root), "C:\\");
  EXPECT_EQ(drive.DosPathOf("/elsewhere/trevlo"), std::nullopt);

  struct Case {
    const char* dos;
    // No value means that the path must be refused: another drive, an empty path, a drive letter
    // alone or a control character.
    std::optional<std::string> host;  // below the root
  } const cases[] = {
      {"C:\\TOOLS\\TREVLO.EXE", "/Tools/Trevlo.exe"},  // case as on the disk
      {"\\tools\\trevlo.exe", "/Tools/Trevlo.exe"},
      {"trevlo.exe", "/Tools/Trevlo.exe"},  // relative to the current directory
      {"c:trevlo.exe", "/Tools/Trevlo.exe"},
      {"..\\..\\..\\TOOL2.EXE", "/TOOL2.EXE"},  // never above the root; new names as written
      {"/Tools/./new.bin", "/Tools/new.bin"},
      {"D:\\TOOL.EXE", std::nullopt},
      {"", std::nullopt},
      {"C:", std::nullopt},
      {"\\bad\x01name", std::nullopt},
  };
  for (const Case& c : cases) {
    // For "..\..\..\TOOL2.EXE" the walk starts in /Tools, the first ".." reaches the root and the
    // other two stay there. TOOL2.EXE does not exist, so paths of files still to be created
    // resolve as well.
    const std::optional<std::filesystem::path> host = drive.Resolve(c.dos);
    if (c.host) {
      ASSERT_TRUE(host) << c.dos;
      // The exact comparison matters on a host that tells case apart, where a path spelled
      // TREVLO.EXE would not find Trevlo.exe.
      EXPECT_EQ(host->string(), root + *c.host) << c.dos;
    } else {
      EXPECT_FALSE(host) << c.dos;
    }
  }
}

// Googletest builds a new fixture for each test, so files, log and output of one test do not reach
// the next.
struct HostDosTest : ::testing::Test {
  HostDosTest() {
    root = temp.Mkdir("c");
    temp.Write("c/TOOL.EXE", "MZ-program");
  }
  // Root and current directory are the same here, so relative names start at the root. The pause
  // test passes a pipe as input in place of the real standard input.
  HostDos Dos(int input = STDIN_FILENO) {
    return HostDos(DosDrive(root, root), log, input, output, false);
  }
  TempDir temp;
  std::string root;
  // The log is built with a null pointer and still collects its problems, which the pause test
  // reads back.
  AccessLog log{nullptr};
  std::ostringstream output;
};

// The Linux backend shows a long copy as the board does: what the program said it copies,
// to where, with the total, not the temporary name it writes; the line ends with the copy.
TEST_F(HostDosTest, ACopyTheProgramAnnouncesShowsItsProgress) {
  HostDos dos = Dos();
  std::ostringstream progress;
  std::chrono::milliseconds now{0};
  dos.SetProgressOutput(&progress, [&now] { return std::chrono::steady_clock::time_point(now); });
  dos.CopyStarting("C:\\UTIL\\TOOL.EXE", "\\TOOL.EXE", 2u << 20);
  std::unique_ptr<platform::DosFile> file = dos.CreateNew("\\TRVL0000.$$$");
  ASSERT_NE(file, nullptr);
  const std::vector<std::uint8_t> chunk(1u << 20, 0x4D);
  now = std::chrono::seconds(1);
  EXPECT_EQ(file->Write(chunk), chunk.size());
  now = std::chrono::seconds(2);
  EXPECT_EQ(file->Write(chunk), chunk.size());
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(progress.str(),
            "\rcopying C:\\UTIL\\TOOL.EXE to \\TOOL.EXE:  50% (1.0 of 2.0 MiB)\x1b[K"
            "\rcopying C:\\UTIL\\TOOL.EXE to \\TOOL.EXE: 100% (2.0 of 2.0 MiB)\x1b[K\n");
  EXPECT_EQ(std::filesystem::file_size(root + "/TRVL0000.$$$"), 2u << 20);
}

TEST_F(HostDosTest, FilesOpenRenameAndRemoveOnTheDrive) {
  HostDos dos = Dos();
  EXPECT_EQ(dos.CurrentDrive(), 'C');
  auto file = dos.Open("c:\\tool.exe", "rb");
  ASSERT_NE(file, nullptr);
  std::uint8_t bytes[2] = {};
  // The file holds ten bytes; the two-byte buffer sets how much is read.
  EXPECT_EQ(file->Read(bytes), 2u);
  EXPECT_EQ(bytes[0], 'M');
  EXPECT_EQ(dos.Open("\\TOOL.EXE", "rt"), nullptr);  // DOS files here are binary
  // The root is a directory, which cannot be opened as a file.
  EXPECT_EQ(dos.Open("\\", "rb"), nullptr);
  EXPECT_EQ(dos.Open("\\MISSING.EXE", "rb"), nullptr);

  auto copy = dos.Open("\\COPY.EXE", "wb");
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->Close());
  // A plain POSIX rename would silently replace TOOL.EXE, so the refusal has to come from a check
  // of the target.
  EXPECT_FALSE(dos.Rename("\\COPY.EXE", "\\TOOL.EXE"));  // the target's name is taken
  EXPECT_TRUE(dos.Rename("\\COPY.EXE", "\\MOVED.EXE"));
  // The lower-case name finds MOVED.EXE; the second removal fails because the file is gone.
  EXPECT_TRUE(dos.Remove("\\moved.exe"));
  EXPECT_FALSE(dos.Remove("\\moved.exe"));
  EXPECT_TRUE(std::filesystem::exists(root + "/TOOL.EXE"));
}

// Returns at most the first 64 bytes, and a marker when the open fails, so that a refused file
// differs from an empty one.
std::string ReadAll(platform::Dos& dos, std::string_view path) {
  auto file = dos.Open(path, "rb");
  if (!file)
    return "<none>";
  std::string text(64, '\0');
  // The string is sized first to serve as the buffer, then cut to the number of bytes read.
  text.resize(file->Read({reinterpret_cast<std::uint8_t*>(text.data()), text.size()}));
  return text;
}

TEST_F(HostDosTest, LinksLeadingOutOfTheDriveRootAreNotFollowed) {
  namespace fs = std::filesystem;
  // This directory lies beside the drive root, below the same temporary directory, so one step up
  // from the root is enough to reach it.
  const std::string outside = temp.Mkdir("outside");
  temp.Write("outside/X.TXT", "outside");
  temp.Write("outside/secret.txt", "secret");
  fs::create_directory_symlink(outside, root + "/LINKOUT");
  fs::create_symlink(outside + "/secret.txt", root + "/SECRET.TXT");
  // The target does not exist yet. An ordinary create that follows the link would make the file
  // outside the root.
  fs::create_symlink(outside + "/made.txt", root + "/TRVLCOPY.$$$");  // out, to nothing yet
  // The text ".." counts from the directory holding the link, so \UP is the parent of the root and
  // \UP\outside is the directory made above.
  fs::create_directory_symlink("..", root + "/UP");                   // relative, out
  // This link is absolute too, but leads to a file below the root: what counts is where a link
  // ends, not how it is written.
  fs::create_symlink(root + "/TOOL.EXE", root + "/INSIDE.EXE");
  HostDos dos = Dos();

  EXPECT_EQ(ReadAll(dos, "\\LINKOUT\\X.TXT"), "<none>");
  EXPECT_EQ(ReadAll(dos, "\\SECRET.TXT"), "<none>");
  EXPECT_EQ(ReadAll(dos, "\\UP\\outside\\X.TXT"), "<none>");
  EXPECT_EQ(dos.Open("\\SECRET.TXT", "r+b"), nullptr);
  EXPECT_EQ(dos.Open("\\TRVLCOPY.$$$", "wb"), nullptr);
  EXPECT_EQ(dos.CreateNew("\\TRVLCOPY.$$$"), nullptr);
  // Here the link is a directory on the way to a new file, so checking the last name alone would
  // miss it.
  EXPECT_EQ(dos.Open("\\LINKOUT\\NEW.TXT", "wb"), nullptr);
  EXPECT_FALSE(dos.Remove("\\LINKOUT\\X.TXT"));
  // Both ends of a rename are tested: first a target outside the root, then a source outside it.
  EXPECT_FALSE(dos.Rename("\\TOOL.EXE", "\\LINKOUT\\TOOL.EXE"));
  EXPECT_FALSE(dos.Rename("\\LINKOUT\\X.TXT", "\\MINE.TXT"));
  // The failed results alone would not show a file created before the refusal, so the outside
  // directory is inspected as well.
  EXPECT_FALSE(fs::exists(outside + "/made.txt"));
  EXPECT_FALSE(fs::exists(outside + "/NEW.TXT"));
  EXPECT_FALSE(fs::exists(outside + "/TOOL.EXE"));
  EXPECT_TRUE(fs::exists(outside + "/X.TXT"));
  EXPECT_EQ(ReadAll(dos, "\\INSIDE.EXE"), "MZ-program");  // a link within the drive is fine
}

TEST_F(HostDosTest, CreateNewReadOnlyFilesAndRenamesKeepToDosRules) {
  namespace fs = std::filesystem;
  HostDos dos = Dos();
  auto made = dos.CreateNew("\\NEW.BIN");
  ASSERT_NE(made, nullptr);
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(made->Write(abc), 3u);
  EXPECT_TRUE(made->Close());
  EXPECT_EQ(dos.CreateNew("\\new.bin"), nullptr);  // the name is taken, in any case
  EXPECT_EQ(dos.CreateNew("\\TOOL.EXE"), nullptr);
  // The link stays within the drive but leads to nothing. A test for existence that follows links
  // would call the name free, and creating it would make NOWHERE.BIN.
  fs::create_symlink(root + "/NOWHERE.BIN", root + "/DANGLE.BIN");
  EXPECT_EQ(dos.CreateNew("\\DANGLE.BIN"), nullptr);
  EXPECT_FALSE(fs::exists(root + "/NOWHERE.BIN"));
  // The contents show that the refused calls did not empty the existing files.
  EXPECT_EQ(ReadAll(dos, "\\NEW.BIN"), "abc");
  EXPECT_EQ(ReadAll(dos, "\\TOOL.EXE"), "MZ-program");

  // No write permission bit: read-only, whoever runs this (root included).
  fs::permissions(root + "/TOOL.EXE", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(ReadAll(dos, "\\TOOL.EXE"), "MZ-program");
  for (const char* mode : {"wb", "ab", "r+b"})
    EXPECT_EQ(dos.Open("\\TOOL.EXE", mode), nullptr) << mode;
  // POSIX lets a file be deleted according to the permissions of its directory, so the read-only
  // rule needs a check of the file itself.
  EXPECT_FALSE(dos.Remove("\\TOOL.EXE"));
  EXPECT_EQ(ReadAll(dos, "\\TOOL.EXE"), "MZ-program");

  EXPECT_FALSE(dos.Rename("\\NEW.BIN", "\\TOOL.EXE"));
  EXPECT_EQ(ReadAll(dos, "\\TOOL.EXE"), "MZ-program");
}

TEST_F(HostDosTest, PauseWaitsForOneKeyAndOtherCommandsCannotRun) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  // Two keys are supplied so that reading too much would show.
  ASSERT_EQ(::write(pipe[1], "xy", 2), 2);
  HostDos dos = Dos(pipe[0]);
  EXPECT_EQ(dos.RunCommand("pause"), 0);
  EXPECT_EQ(output.str(), "Press any key to continue . . . \n");
  // The write end is still open, so if both keys had been taken this read would block and not
  // return 0.
  char rest = 0;
  EXPECT_EQ(::read(pipe[0], &rest, 1), 1);
  EXPECT_EQ(rest, 'y');  // exactly one key was taken
  ::close(pipe[1]);
  // With the pipe empty and its write end closed, the read meets the end of input. The blanks and
  // capitals show that the command is matched without regard to either.
  EXPECT_EQ(dos.RunCommand(" PAUSE "), 0);  // an ended input counts as the key
  ::close(pipe[0]);
  // Any other command is not run: the result is -1 and the log gets a problem that quotes it.
  EXPECT_EQ(dos.RunCommand("del *.*"), -1);
  EXPECT_THAT(log.problems().back(), HasSubstr("no command interpreter here to run \"del *.*\""));
}

}  // namespace
}  // namespace trevlo::host::testing
