/*
 * Checks how a DOS path is resolved into a list of names, starting from the names of a current
 * directory, and how ASCII upper-casing treats other bytes.
 */
#include "base/dos_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trevlo::base {
namespace {

using Names = std::vector<std::string>;

TEST(DosPath, WalksNamesWithBothSeparatorsDotsAndParents) {
  struct Case {
    std::string path;
    Names start;
    Names names;
  };
  // A leading separator starts at the root, but the start list is empty in those cases; the
  // relative ones show that the walk edits the list it is given.
  const Case cases[] = {
      {"\\UTIL\\TOOL.EXE", {}, {"UTIL", "TOOL.EXE"}},
      {"/util/tool.exe", {}, {"util", "tool.exe"}},
      {"\\\\UTIL\\\\.\\TOOL.EXE\\", {}, {"UTIL", "TOOL.EXE"}},
      {"..\\..\\..\\A", {"X", "Y"}, {"A"}},  // never above the root
      {"B\\..\\C", {"X"}, {"X", "C"}},
      {"", {"X"}, {"X"}},
      {"...", {}, {"..."}},
  };
  for (const Case& c : cases) {
    Names names = c.start;
    EXPECT_TRUE(WalkDosPath(c.path, names)) << c.path;
    EXPECT_EQ(names, c.names) << c.path;
  }
}

TEST(DosPath, StopsAtTheFirstNameTheCallerRefuses) {
  const auto noStar = [](std::string_view name) { return name.find('*') == name.npos; };
  Names names;
  // The walk ends at "B*" with "A" already stored, so the later ".." does not take "A" away.
  EXPECT_FALSE(WalkDosPath("\\A\\B*\\..\\C", names, noStar));
  EXPECT_EQ(names, Names{"A"});
  names.clear();
  EXPECT_TRUE(WalkDosPath("\\A\\.\\C", names, noStar));
  EXPECT_EQ(names, (Names{"A", "C"}));
}

TEST(DosPath, UpperCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(AsciiUpper("Trevlo~1.exe"), "TREVLO~1.EXE");
  // Byte 0xE9 lies outside ASCII and stays as it is.
  EXPECT_EQ(AsciiUpper("\xE9z"), "\xE9Z");
}

}  // namespace
}  // namespace trevlo::base
