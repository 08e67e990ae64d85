// Where the request points: the copy decision, the copy to the drive's root and what is left
// on the drive when the copy fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "formats/flash_request.h"
#include "support/package_bytes.h"
#include "tool_run_fixture.h"

namespace trevlo::tool::testing {
namespace {

using test_support::PackageBytes;

namespace fs = std::filesystem;
using formats::FlashRequest;

class ToolRunCopyTest : public ToolRunTest {
 protected:
  // The stored request's path; "" when there is none.
  std::string RequestPath() {
    // StoredRequest reads through the board that the last run left open. No request and one that
    // Decode refuses both give "", so a test that expects a path fails on either.
    const std::optional<Bytes> data = StoredRequest();
    FlashRequest request;
    if (!data || !FlashRequest::Decode(*data, request))
      return "";
    return request.PathText();
  }
};

// A program is left in place when, behind at most one drive prefix, its path is a bare name in the
// root without a tilde; in the other rows the request names the copy, \TREVLOFL.EXE.
TEST_F(ToolRunCopyTest, AnExecutableOutsideTheRootOrWithATildeIsCopiedThere) {
  struct Case {
    const char* file;  // below drive C's root
    const char* programPath;
    bool copied;
    const char* requestPath;
  };
  const Case cases[] = {
      {"TOOL.EXE", "C:\\TOOL.EXE", false, "\\TOOL.EXE"},
      {"TOOL.EXE", "TOOL.EXE", false, "\\TOOL.EXE"},
      {"UTIL/TOOL.EXE", "C:\\UTIL\\TOOL.EXE", true, "\\TREVLOFL.EXE"},
      {"Util/Sub/tool.exe", "c:\\UTIL\\sub\\Tool.Exe", true, "\\TREVLOFL.EXE"},
      {"TOOLNA~1.EXE", "C:\\TOOLNA~1.EXE", true, "\\TREVLOFL.EXE"},
      // A drive letter is dropped: the file is opened on the current drive.
      {"UTIL/TOOL.EXE", "D:\\UTIL\\TOOL.EXE", true, "\\TREVLOFL.EXE"},
      // The decision is made behind the drive prefix, and "/" separates as "\" does.
      {"TOOL.EXE", "C:TOOL.EXE", false, "\\TOOL.EXE"},
      {"TOOL.EXE", "/TOOL.EXE", false, "\\TOOL.EXE"},
      {"UTIL/TOOL.EXE", "C:/UTIL/TOOL.EXE", true, "\\TREVLOFL.EXE"},
      {"UTIL/TOOL.EXE", "C:\\UTIL/TOOL.EXE", true, "\\TREVLOFL.EXE"},
      {"UTIL/TOOL.EXE", "C:UTIL\\TOOL.EXE", true, "\\TREVLOFL.EXE"},
      {"UTIL/TOOL.EXE", "UTIL/TOOL.EXE", true, "\\TREVLOFL.EXE"},
      {"TOOL.EXE", "C:C:TOOL.EXE", true, "\\TREVLOFL.EXE"},
  };
  const Bytes package = ToolPackage("TREVLOFLASH");  // 11 characters; the copy takes 8
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programPath);
    fs::remove_all(dir_ / "C");
    Put(c.file, package);
    ASSERT_TRUE(Run({c.programPath, "/C"}).restarted) << Out();
    // The line is printed in rows without a copy too, so it cannot tell whether one was made.
    EXPECT_NE(Out().find("Program is copying file, please wait...\n"), std::string::npos);
    EXPECT_EQ(RequestPath(), c.requestPath);
    EXPECT_EQ(Get("TREVLOFL.EXE"), c.copied ? std::optional<Bytes>(package) : std::nullopt);
    EXPECT_EQ(Get(c.file), package);
    EXPECT_EQ(RootNames().size(), c.copied ? 2u : 1u);  // the copy and nothing else
    const std::optional<Bytes> data = StoredRequest();
    ASSERT_TRUE(data.has_value());
    // Nine bytes besides the path and two for each of its characters: "\TOOL.EXE" has 9 characters
    // and gives 27 bytes, "\TREVLOFL.EXE" has 13 and gives 35.
    EXPECT_EQ(data->size(), 9 + 2 * std::string_view(c.requestPath).size());
    EXPECT_EQ((*data)[3], data->size());  // TotalSize
  }
}

// The base name in the package becomes a file name in the root, so separators, dots, a drive
// prefix, a space, a wildcard, a control character and an empty name must stop the run with no
// copy made and no request stored.
TEST_F(ToolRunCopyTest, ABaseNameThatNamesNoFileInTheRootEndsTheRunBeforeAnyCopy) {
  const char* badName = "The BaseName in the Place_Offset struct is not a DOS file name!!";
  const char* cutShort = "The Place_Offset struct is cut off by the end of the file!!";
  struct Case {
    Bytes package;
    const char* message;
  };
  // Makes a file of these raw bytes with nothing behind them, so that the record runs into the end
  // of the file. In the second such row 8 + 4 + 4 = 16 bytes hold the marker, the whole Offset and
  // four characters of the name.
  const auto tail = [](std::string_view bytes) { return PackageBytes().Append(bytes).bytes(); };
  const Case cases[] = {
      {ToolPackage("UTIL\\EVIL"), badName},
      {ToolPackage("..\\..\\X"), badName},
      {ToolPackage("UTIL/EVIL"), badName},
      {ToolPackage(""), badName},
      {ToolPackage("."), badName},
      {ToolPackage(".."), badName},
      {ToolPackage("C:EVIL"), badName},
      {ToolPackage("EVIL.EXE"), badName},
      {ToolPackage("TRV LO"), badName},
      {ToolPackage("TRVLO*"), badName},
      {ToolPackage(std::string_view("TRV\x01LO")), badName},
      // Beyond the eighth character, where the copy's name is cut, a name is checked all the
      // same: the record is not what a package holds.
      {ToolPackage("TREVLOFL\\X"), badName},
      // Cut off inside Offset, and inside a BaseName that would be a name.
      {tail("$OFFSET$\x21\x43"), cutShort},
      {tail(std::string("$OFFSET$\x21\x43\x65\x87TREV", 16)), cutShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove_all(dir_ / "C");
    Put("UTIL/TOOL.EXE", c.package);
    // /X leaves out the model and version check; the cut-off files hold no identity record for
    // that check to find.
    const ToolOutcome outcome = Run({"C:\\UTIL\\TOOL.EXE", "/C", "/X"});
    EXPECT_FALSE(outcome.restarted);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_TRUE(Out().ends_with("Program is finding Offset...\n" + std::string(c.message) + "\n"))
        << Out();
    EXPECT_EQ(RootNames(), std::vector<std::string>{"UTIL"});
    EXPECT_EQ(Get("UTIL/TOOL.EXE"), c.package);
    EXPECT_EQ(StoredRequest(), std::nullopt);
  }
  // A package in the root, which needs no copy, is refused all the same.
  Put("TOOL.EXE", ToolPackage("UTIL\\EVIL"));
  EXPECT_EQ(Run({"C:\\TOOL.EXE", "/C"}).exitStatus, 1);
  EXPECT_TRUE(Out().ends_with(std::string(badName) + "\n")) << Out();
  EXPECT_EQ(StoredRequest(), std::nullopt);
}

TEST_F(ToolRunCopyTest, APathTheCurrentDriveDoesNotHoldEndsTheRun) {
  Put("UTIL/TOOL.EXE", ToolPackage());
  // The letter D is dropped, so the first path is looked up as \TOOL.EXE on the current drive,
  // whose root holds just UTIL. The second names no file and the third is empty.
  for (const char* path : {"D:\\TOOL.EXE", "C:\\UTIL\\MISSING.EXE", ""}) {
    const ToolOutcome outcome = Run({path, "/C"});
    EXPECT_EQ(outcome.exitStatus, 1) << path;
    EXPECT_EQ(Out(), "Could't get correct path!!\n") << path;
  }
  EXPECT_EQ(StoredRequest(), std::nullopt);
}

// Copies go in pieces of 32768 bytes. 65536 gives two whole pieces and no empty write after them;
// 3 * 32768 + 1 = 98305 gives three and a last write of one byte.
TEST_F(ToolRunCopyTest, TheCopyMovesWholeChunksAndAShortLastOne) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> writes;
  };
  const Case cases[] = {
      {2000, {2000}},
      {65536, {32768, 32768}},
      {3 * 32768 + 1, {32768, 32768, 32768, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes package = ToolPackage("TREVLO", 0x417, "TR-B450 PRO", 1, 5, c.length);
    ASSERT_EQ(package.size(), c.length);
    Put("UTIL/TOOL.EXE", package);
    // No fault is set; the faulty DOS is used because it notes the size of each write.
    const ToolOutcome outcome = RunFaulty({"C:\\UTIL\\TOOL.EXE", "/C"}, [](FaultyDos&) {});
    ASSERT_TRUE(outcome.restarted) << Out();
    EXPECT_EQ(Get("TREVLO.EXE"), package);
    EXPECT_EQ(faultyDos().writes, c.writes);
  }
}

// A tilde otherwise forces a copy. Here the base name TREVLO~1 makes the copy's place
// \TREVLO~1.EXE, which is the program itself, and the typed path differs from it in letter case,
// so the comparison must ignore case.
TEST_F(ToolRunCopyTest, AnExecutableAlreadyAtTheCopysPlaceIsNotCopiedOntoItself) {
  const Bytes package = ToolPackage("TREVLO~1", 0x417, "TR-B450 PRO", 1, 5, 100000);
  Put("TREVLO~1.EXE", package);
  ASSERT_TRUE(RunFaulty({"C:\\trevlo~1.exe", "/C"}, [](FaultyDos&) {}).restarted) << Out();
  EXPECT_TRUE(faultyDos().writes.empty());
  EXPECT_EQ(Get("TREVLO~1.EXE"), package);
  EXPECT_EQ(RootNames(), std::vector<std::string>{"TREVLO~1.EXE"});
  EXPECT_EQ(RequestPath(), "\\TREVLO~1.EXE");
}

TEST_F(ToolRunCopyTest, AnEarlierCopyIsReplacedByAWholeOne) {
  const Bytes package = ToolPackage("TREVLO", 0x417, "TR-B450 PRO", 1, 5, 70000);
  Put("UTIL/TOOL.EXE", package);
  // The old file is longer than the new one: writing 70000 bytes over the start of 200000 would
  // leave an old tail, which the comparison below would show.
  Put("TREVLO.EXE", Bytes(200000, 0xEE));
  ASSERT_TRUE(Run({"C:\\UTIL\\TOOL.EXE", "/C"}).restarted) << Out();
  EXPECT_EQ(Get("TREVLO.EXE"), package);
  EXPECT_EQ(RootNames(), (std::vector<std::string>{"TREVLO.EXE", "UTIL"}));
}

// The copy is first written under a temporary name ending in .$$$ and then renamed. Writing to
// such a name when it already exists could destroy a user's file or follow a link, so the planted
// entries must come through unchanged.
TEST_F(ToolRunCopyTest, TheCopyIsWrittenOnlyUnderANameNothingHad) {
  // What the root already holds under the names a copy in progress could take: a user's
  // files, links to a file inside the drive, to nowhere and out of the drive.
  const Bytes package = ToolPackage("TREVLO", 0x417, "TR-B450 PRO", 1, 5, 70000);
  const Bytes mine(3000, 0x11);
  const fs::path outside = dir_ / "outside.txt";
  // Rebuilds drive C for a row. The file outside is written again too, since removing the C folder
  // does not touch it, and the program goes in last because in two rows it replaces a planted
  // file.
  const auto plant = [&](const std::string& programFile) {
    fs::remove_all(dir_ / "C");
    WriteFile(outside, mine);
    for (const char* name : {"TRVLCOPY.$$$", "TRVL0000.$$$", "USER.TXT"})
      Put(name, mine);
    fs::create_symlink(dir_ / "C" / "USER.TXT", dir_ / "C" / "TRVL0001.$$$");
    // Creating a file through this dangling link would bring NEW.TXT into being; the test looks
    // for that name after the run.
    fs::create_symlink(dir_ / "C" / "NEW.TXT", dir_ / "C" / "TRVL0002.$$$");
    fs::create_symlink(outside, dir_ / "C" / "TRVL0003.$$$");
    Put(programFile, package);
  };
  struct Case {
    const char* programFile;
    const char* programPath;
  };
  const Case cases[] = {
      {"UTIL/TOOL.EXE", "C:\\UTIL\\TOOL.EXE"},
      // The program itself under such a name, reached through a folder: it is copied, and
      // never written.
      {"TRVLCOPY.$$$", "C:\\UTIL\\..\\TRVLCOPY.$$$"},
      {"TRVL0000.$$$", "C:\\UTIL\\..\\TRVL0000.$$$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programPath);
    plant(c.programFile);
    const std::vector<std::string> before = RootNames();
    ASSERT_TRUE(Run({c.programPath, "/C"}).restarted) << Out();
    EXPECT_EQ(Get("TREVLO.EXE"), package);
    EXPECT_EQ(Get(c.programFile), package);
    for (const char* name : {"TRVLCOPY.$$$", "TRVL0000.$$$", "USER.TXT"}) {
      if (name != std::string_view(c.programFile)) {
        EXPECT_EQ(Get(name), mine) << name;
      }
    }
    EXPECT_EQ(ReadFile(outside), mine);
    EXPECT_FALSE(fs::exists(dir_ / "C" / "NEW.TXT"));
    for (const char* link : {"TRVL0001.$$$", "TRVL0002.$$$", "TRVL0003.$$$"})
      EXPECT_TRUE(fs::is_symlink(dir_ / "C" / link)) << link;
    std::vector<std::string> after = before;  // and the copy, but no file of its making
    // RootNames sorts its result, so the new name has to go in at its sorted place for the lists
    // to be equal.
    after.insert(std::lower_bound(after.begin(), after.end(), "TREVLO.EXE"), "TREVLO.EXE");
    EXPECT_EQ(RootNames(), after);
    EXPECT_EQ(RequestPath(), "\\TREVLO.EXE");
  }
}

// An existing \TREVLO.EXE steps aside to a name ending in .OLD, the copy is renamed into its
// place, and if that fails the old file is renamed back. Wherever a row breaks this, the earlier
// file must still exist whole, at its own name or at the one the message gives.
TEST_F(ToolRunCopyTest, TheFileAtTheCopysPlaceIsNeverLost) {
  // Compares without regard to letter case, since a rename may spell the name otherwise than the
  // test does. The letters a to z are lowered by 32: 'v' (118) becomes 'V' (86).
  const auto isTarget = [](std::string_view path) {
    std::string upper(path);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return upper == "\\TREVLO.EXE";
  };
  const std::string cannotCreate = "Copy failed: cannot create a file in the root directory!!";
  const std::string cannotPlace =
      "Copy failed: cannot put the copy in place in the root directory!!";
  const std::string kept =
      "Copy failed: cannot put the copy in place; the file that was \\TREVLO.EXE is kept as "
      "\\TRVL0000.OLD!!";
  struct Case {
    const char* name;
    std::function<void(FaultyDos&)> fault;
    bool readOnly;  // the earlier file has no write permission: DOS's read-only attribute
    bool twin;      // a second file whose name differs in letter case only
    std::string message;
    const char* oldAt;  // where the earlier file is afterwards
  };
  const Case cases[] = {
      {"read-only", [](FaultyDos&) {}, true, false, cannotCreate, "TREVLO.EXE"},
      {"the copy cannot move in",
       [&](FaultyDos& dos) {
         // Refuses the copy's own move and nothing else: the way back from the .OLD name ends at
         // the same target but does not start from a .$$$ name, so it succeeds.
         dos.refuseRename = [&](std::string_view from, std::string_view to) {
           return from.ends_with(".$$$") && isTarget(to);
         };
       },
       false, false, cannotPlace, "TREVLO.EXE"},
      {"the earlier file cannot step aside",
       [&](FaultyDos& dos) {
         dos.refuseRename = [&](std::string_view from, std::string_view) { return isTarget(from); };
       },
       false, false, cannotPlace, "TREVLO.EXE"},
      {"the earlier file cannot move back",
       [&](FaultyDos& dos) {
         // Refuses both the copy and the way back, so the earlier file has to stay at
         // \TRVL0000.OLD and the message must say where.
         dos.refuseRename = [&](std::string_view, std::string_view to) { return isTarget(to); };
       },
       false, false, kept, "TRVL0000.OLD"},
      // Once the first has stepped aside, the name finds the second.
      {"twin names", [](FaultyDos&) {}, false, true, kept, "TRVL0000.OLD"},
  };
  const Bytes package = ToolPackage("TREVLO", 0x417, "TR-B450 PRO", 1, 5, 70000);
  const Bytes earlier(50000, 0xEE);
  const Bytes twin(100, 0x77);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "C");
    Put("UTIL/TOOL.EXE", package);
    Put("TREVLO.EXE", earlier);
    // The names are in the order RootNames gives; no .$$$ file is among them, so no temporary copy
    // may be left.
    std::vector<std::string> names = {c.oldAt, "UTIL"};
    if (c.readOnly)
      fs::permissions(dir_ / "C" / "TREVLO.EXE", fs::perms::owner_read | fs::perms::group_read);
    if (c.twin) {
      Put("trevlo.exe", twin);
      // Goes last because sorting is by byte value, where lower case comes after upper case.
      names.push_back("trevlo.exe");
    }
    const ToolOutcome outcome = RunFaulty({"C:\\UTIL\\TOOL.EXE", "/C"}, c.fault);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_TRUE(Out().ends_with("Program is copying file, please wait...\n" + c.message + "\n"))
        << Out();
    EXPECT_EQ(Get(c.oldAt), earlier);
    if (c.twin) {
      EXPECT_EQ(Get("trevlo.exe"), twin);
    }
    EXPECT_EQ(RootNames(), names);
    EXPECT_EQ(StoredRequest(), std::nullopt);
  }
}

TEST_F(ToolRunCopyTest, AFailedCopyLeavesNoFileAndStoresNoRequest) {
  struct Case {
    const char* name;
    std::function<void(FaultyDos&)> fault;
    const char* folder;  // a folder in the root that stands in the copy's way
    const char* message;
  };
  const Case cases[] = {
      {"create", [](FaultyDos& dos) { dos.createFails = true; }, nullptr,
       "Copy failed: cannot create a file in the root directory!!"},
      {"read", [](FaultyDos& dos) { dos.readableUpTo = 40000; }, nullptr,
       "Copy failed: cannot read the program file!!"},
      {"write", [](FaultyDos& dos) { dos.writeLimit = 50000; }, nullptr,
       "Copy failed: cannot write the copy (is the disk full?)!!"},
      {"flush", [](FaultyDos& dos) { dos.failClose = true; }, nullptr,
       "Copy failed: cannot write the copy (is the disk full?)!!"},
      {"commit", [](FaultyDos& dos) { dos.failCommit = true; }, nullptr,
       "Copy failed: cannot write the copy (is the disk full?)!!"},
      {"rename", [](FaultyDos& dos) { dos.refuseRename = [](auto, auto) { return true; }; },
       nullptr, "Copy failed: cannot put the copy in place in the root directory!!"},
      {"folder at the target", [](FaultyDos&) {}, "TREVLO.EXE",
       "Copy failed: \\TREVLO.EXE is a folder or something else that is not a file!!"},
  };
  const Bytes package = ToolPackage("TREVLO", 0x417, "TR-B450 PRO", 1, 5, 100000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "C");
    Put("UTIL/TOOL.EXE", package);
    std::vector<std::string> names = {"UTIL"};
    if (c.folder != nullptr) {
      fs::create_directories(dir_ / "C" / c.folder);
      names.insert(names.begin(), c.folder);
    }
    const ToolOutcome outcome = RunFaulty({"C:\\UTIL\\TOOL.EXE", "/C"}, c.fault);
    EXPECT_FALSE(outcome.restarted);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_TRUE(Out().ends_with("Program is copying file, please wait...\n" +
                                std::string(c.message) + "\n"))
        << Out();
    EXPECT_EQ(RootNames(), names);
    EXPECT_EQ(Get("UTIL/TOOL.EXE"), package);
    EXPECT_EQ(StoredRequest(), std::nullopt);
  }
}

TEST_F(ToolRunCopyTest, LongProgramPathsAreHeldWholeAndARequestTooLongIsRefused) {
  // 60 characters, in folders: the copy's short name goes into the request.
  const std::string deep = "UTIL/FLASHING/DESKTOP/BOARDS/TRB450/PRO/2026/JAN/TOOL.EXE";
  std::string deepDos = "C:\\" + deep;
  std::replace(deepDos.begin(), deepDos.end(), '/', '\\');
  ASSERT_EQ(deepDos.size(), 60u);
  Put(deep, ToolPackage());
  ASSERT_TRUE(Run({deepDos, "/C"}).restarted) << Out();
  EXPECT_EQ(RequestPath(), "\\TREVLO.EXE");

  // In the root, the whole path goes into the request, as long as TotalSize can hold it.
  fs::remove_all(dir_ / "C");
  const std::string longest(123 - 5, 'A');  // "\" + 118 + ".EXE": 123 characters, 255 bytes
  Put(longest + ".EXE", ToolPackage());
  ASSERT_TRUE(Run({"C:\\" + longest + ".EXE", "/C"}).restarted) << Out();
  const std::optional<Bytes> data = StoredRequest();
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->size(), 255u);
  EXPECT_EQ((*data)[3], 255);

  // One character more: 124 characters need 9 + 2 * 124 = 257 bytes, two more than one byte can
  // count to. The file is in the root without a tilde, so no copy with a short name is made that
  // would fit.
  Put(longest + "A.EXE", ToolPackage());
  const ToolOutcome outcome = Run({"C:\\" + longest + "A.EXE", "/C"});
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_TRUE(
      Out().ends_with("Program is copying file, please wait...\n"
                      "The program path is too long for the flash request!!\n"))
      << Out();
  EXPECT_EQ(StoredRequest(), data);  // the earlier request stands
}

}  // namespace
}  // namespace trevlo::tool::testing

namespace trevlo::tool::testing {
namespace {

using namespace std::string_literals;

// Whether the board's variable file on disk already holds the flash request.
bool RequestOnDisk(const fs::path& board) {
  const Bytes bytes =
      fs::exists(board / "variables.bin") ? ReadFile(board / "variables.bin") : Bytes{};
  const std::string name = "P\0e\0l\0Q\0v\0U\0t\0i\0l\0i\0t\0y\0"s;
  return std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) != bytes.end();
}

// A power cut may come at any moment: the copy is on the disk before it takes its name, its
// name is on the disk before the request is stored, and only then is the SMI raised.
TEST_F(ToolRunCopyTest, TheCopyIsOnTheDiskAndInPlaceBeforeTheRequestIsStored) {
  const Bytes package = ToolPackage("TREVLO", 0x417, "TR-B450 PRO", 1, 5, 70000);
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "replacing an earlier copy" : "a first copy");
    fs::remove_all(dir_ / "C");
    fs::remove(dir_ / "variables.bin");
    Put("UTIL/TOOL.EXE", package);
    if (earlier)
      Put("TREVLO.EXE", Bytes(100, 0xEE));
    std::vector<std::string> steps;
    const ToolOutcome outcome = RunFaulty({"C:\\UTIL\\TOOL.EXE", "/C"}, [&](FaultyDos& dos) {
      dos.journal = [&](std::string_view step) {
        steps.push_back(std::string(step) + (RequestOnDisk(dir_) ? " (request stored)" : ""));
      };
    });
    EXPECT_TRUE(outcome.restarted);
    std::vector<std::string> expected = {"commit", "rename \\TRVL0000.$$$ \\TREVLO.exe",
                                         "flush \\TREVLO.exe"};
    if (earlier)
      expected.insert(expected.begin() + 1,
                      {"rename \\TRVL0000.$$$ \\TREVLO.exe", "rename \\TREVLO.exe \\TRVL0000.OLD"});
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(RequestOnDisk(dir_));
    EXPECT_EQ(Get("TREVLO.EXE"), package);
  }
}

// A run cut off mid-copy leaves \TRVLnnnn.$$$: the next run removes those that are provably
// partial copies of its own package (shorter, and its first bytes) and nothing else, and when
// all 100 names are taken it says so.
TEST_F(ToolRunCopyTest, PartialCopiesAnEarlierRunLeftAreRemovedAndNothingElse) {
  const Bytes package = ToolPackage("TREVLO", 0x417, "TR-B450 PRO", 1, 5, 70000);
  const auto Prefix = [&](std::size_t n) {
    return Bytes(package.begin(), package.begin() + static_cast<std::ptrdiff_t>(n));
  };
  Bytes changed = Prefix(40000);
  changed[39999] ^= 1;
  struct Leftover {
    const char* name;
    Bytes bytes;
    bool removed;
  };
  const std::vector<Leftover> leftovers = {
      {"TRVL0000.$$$", Prefix(40000), true},  // a partial copy: removed
      {"TRVL0001.$$$", Prefix(0), true},      // cut off before the first chunk
      {"TRVL0002.$$$", package, false},       // whole: not partial
      {"TRVL0003.$$$", changed, false},       // another file's bytes
      {"TRVL0004.$$$", Bytes(package.size() + 1, 0), false},
  };
  Put("UTIL/TOOL.EXE", package);
  for (const Leftover& l : leftovers)
    Put(l.name, l.bytes);
  fs::create_directories(dir_ / "C" / "TRVL0005.$$$");
  const ToolOutcome outcome = Run({"C:\\UTIL\\TOOL.EXE", "/C"});
  EXPECT_TRUE(outcome.restarted) << Out();
  for (const Leftover& l : leftovers)
    EXPECT_EQ(Get(l.name).has_value(), !l.removed) << l.name;
  EXPECT_TRUE(fs::is_directory(dir_ / "C" / "TRVL0005.$$$"));
  EXPECT_NE(Out().find("Removed \\TRVL0000.$$$, a partial copy an earlier run left\n"
                       "Removed \\TRVL0001.$$$, a partial copy an earlier run left\n"),
            std::string::npos)
      << Out();
  EXPECT_EQ(Get("TREVLO.EXE"), package);

  // A hundred names held by files that are no partial copies: the run says what blocks.
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "TRVL%04d.$$$", i);
    fs::remove_all(dir_ / "C" / name);
    Put(name, Bytes(10, 0x55));
  }
  fs::remove(dir_ / "C" / "TREVLO.EXE");
  fs::remove(dir_ / "variables.bin");  // the first run's request
  const ToolOutcome blocked = Run({"C:\\UTIL\\TOOL.EXE", "/C"});
  EXPECT_EQ(blocked.exitStatus, 1);
  EXPECT_TRUE(
      Out().ends_with("Copy failed: cannot create a file in the root directory: "
                      "\\TRVL0000.$$$ to \\TRVL0099.$$$ are all taken by files that are "
                      "not partial copies of this program!!\n"))
      << Out();
  EXPECT_EQ(StoredRequest(), std::nullopt);
}

// Free space is known before the copy: a drive without room for it refuses the copy before
// anything is written, in the dry run and the real run alike.
TEST_F(ToolRunCopyTest, ADriveWithoutRoomForTheCopyRefusesItBeforeWriting) {
  const Bytes package = ToolPackage("TREVLO", 0x417, "TR-B450 PRO", 1, 5, 70000);
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry run" : "real run");
    fs::remove_all(dir_ / "C");
    Put("UTIL/TOOL.EXE", package);
    ToolRunMode mode;
    mode.dryRun = dry;
    const ToolOutcome outcome = RunFaulty(
        {"C:\\UTIL\\TOOL.EXE", "/C"}, [](FaultyDos& dos) { dos.freeSpace = 69999; }, mode);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_TRUE(
        Out().ends_with("Copy failed: the drive has 69999 bytes free, the copy needs "
                        "70000!!\n"))
        << Out();
    EXPECT_TRUE(faultyDos().writes.empty());
    EXPECT_EQ(RootNames(), std::vector<std::string>{"UTIL"});
  }
}

}  // namespace
// The copy's progress names what is copied and to where, with its size, before the first
// byte is written under the temporary name.
TEST_F(ToolRunCopyTest, TheCopyIsAnnouncedWithItsSourceTargetAndSize) {
  const Bytes package = ToolPackage("TREVLO", 0x417, "TR-B450 PRO", 1, 5, 100000);
  Put("UTIL/TOOL.EXE", package);
  ASSERT_TRUE(RunFaulty({"C:\\UTIL\\TOOL.EXE", "/C"}, [](FaultyDos&) {}).restarted) << Out();
  EXPECT_EQ(faultyDos().copiesAnnounced,
            std::vector<std::string>{"C:\\UTIL\\TOOL.EXE \\TREVLO.exe 100000 after 0 writes"});
}

}  // namespace trevlo::tool::testing
