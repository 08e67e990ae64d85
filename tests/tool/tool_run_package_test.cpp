// The package checks of a run: the image's identity record against the running firmware,
// and the Place_Offset record. A refused package stores no request and makes no copy.
#include <gtest/gtest.h>

#include "support/package_bytes.h"
#include "tool_run_fixture.h"

namespace trevlo::tool::testing {
namespace {

using test_support::PackageBytes;

// Runs the tool on packages laid out byte by byte and pins its exact text. The texts show the
// order of the checks: model first, then version, then the Place_Offset record, and a run stops at
// the first that fails. Refusals are also held against the drive and the variable store.
class ToolRunPackageTest : public ToolRunTest {};

TEST_F(ToolRunPackageTest, RefusedPackagesEndWithTheirMessage) {
  struct Case {
    const char* name;
    Bytes package;
    TestBoardSettings board;
    std::string out;
  };
  const TestBoardSettings standard;
  TestBoardSettings minimum110;
  minimum110.minMinor = 10;
  // In the second case 2.05 is above 1.10 as a whole, yet minor 5 < 10 refuses it: the minor is
  // compared on its own. In the last, 1.0 equals the minimum 1.0 and passes, so the run gets as
  // far as the offset.
  const Case cases[] = {
      {"other model", ToolPackage("TREVLO", 0x417, "TR-X570 ACE"), standard,
       "Program is finding ModelName...\n"
       "CurrentModelName = TR-B450 PRO\n"
       "ROMModelName = TR-X570 ACE\n"
       "The BIOS file does not support this model!!\n"},
      {"minor below the minimum, major above it", ToolPackage("TREVLO", 0x417, "TR-B450 PRO", 2, 5),
       minimum110,
       "Program is finding ModelName...\n"
       "CurrentModelName = TR-B450 PRO\n"
       "ROMModelName = TR-B450 PRO\n"
       "ProjectMajorVersion = 2, ProjectMinorVersion = 5\n"
       "CurBIOSMinMajor = 1, CurBIOSMinMinor = 10\n"
       "The version of BIOS does not support this function!!\n"},
      {"no identity record", PackageBytes().PlaceOffset(0x417, "TREVLO").Fill(4096).bytes(),
       standard,
       "Program is finding ModelName...\n"
       "The BIOS file does not support this model!!\n"},
      {"no Place_Offset record", PackageBytes().Identity("TR-B450 PRO", 1, 0).Fill(4096).bytes(),
       standard,
       "Program is finding ModelName...\n"
       "CurrentModelName = TR-B450 PRO\n"
       "ROMModelName = TR-B450 PRO\n"
       "ProjectMajorVersion = 1, ProjectMinorVersion = 0\n"
       "CurBIOSMinMajor = 1, CurBIOSMinMinor = 0\n"
       "Program is finding Offset...\n"
       "Could not find Place_Offset sturct !!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBoard(c.board);
    Put("UTIL/TOOL.EXE", c.package);
    const ToolOutcome outcome = Run({"C:\\UTIL\\TOOL.EXE", "/C"});
    EXPECT_FALSE(outcome.restarted);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(Out(), c.out);
    // A copy made by the tool would stand in the root beside UTIL.
    EXPECT_EQ(RootNames(), std::vector<std::string>{"UTIL"});
    EXPECT_EQ(StoredRequest(), std::nullopt);
  }
}

TEST_F(ToolRunPackageTest, ModelNamesMatchWithoutRegardToCaseAndBlanksAndShowUnchanged) {
  Put("TOOL.EXE", ToolPackage("TREVLO", 0x417, " tr-b450 pro\t"));
  EXPECT_TRUE(Run({"C:\\TOOL.EXE", "/C"}).restarted);
  // Two blanks: one from the message, one from the package's own name.
  EXPECT_NE(Out().find("ROMModelName =  tr-b450 pro\t\n"), std::string::npos);
}

TEST_F(ToolRunPackageTest, XAndAllSkipTheImageCheck) {
  // The model is wrong for the board, so a restart proves that the check was skipped. The second
  // option runs with the first run's copy already on the drive.
  Put("TOOL.EXE", ToolPackage("TREVLO", 0x417, "TR-X570 ACE"));
  for (const char* option : {"/X", "/all"}) {
    EXPECT_TRUE(Run({"C:\\TOOL.EXE", "/C", option}).restarted) << option;
    EXPECT_EQ(Out(),
              "Program is finding Offset...\n"
              "Program is copying file, please wait...\n");
  }
}

}  // namespace
}  // namespace trevlo::tool::testing
