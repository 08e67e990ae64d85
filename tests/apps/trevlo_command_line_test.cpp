// The command line of trevlo: its own options first, then the tool's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trevlo/trevlo_command_line.h"

namespace trevlo::app::testing {
namespace {

using ::testing::HasSubstr;

TEST(TrevloCommandLineTest, OwnOptionsComeFirstAndNeverReachTheTool) {
  struct Case {
    std::vector<const char*> argv;
    bool allow;
    bool efivarfs;
    std::string driveRoot;
    std::vector<std::string> dos;
  } const cases[] = {
      {{"trevlo", "/C", "/X"}, false, false, "", {"/C", "/X"}},
      {{"trevlo", "--allow-hardware", "--efivarfs", "/c"}, true, true, "", {"/c"}},
      {{"trevlo", "--drive-root", "/mnt/c", "/ALL"}, false, false, "/mnt/c", {"/ALL"}},
      {{"trevlo", "--drive-root=/mnt/c"}, false, false, "/mnt/c", {}},
      // After the first DOS option everything is the tool's, an own option's name included.
      {{"trevlo", "/C", "--allow-hardware"}, false, false, "", {"/C", "--allow-hardware"}},
      {{"trevlo", "--verbose", "--", "--allow-hardware"}, false, false, "", {"--allow-hardware"}},
      {{"trevlo", "/?"}, false, false, "", {"/?"}},
  };
  for (const Case& c : cases) {
    const auto line = ParseTrevloCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(line->options.allowHardware, c.allow);
    EXPECT_EQ(line->options.efivarfs, c.efivarfs);
    EXPECT_EQ(line->options.driveRoot, c.driveRoot);
    EXPECT_EQ(line->dosArguments, c.dos);
  }
  // --dry-run is an own option before the tool's, and the tool's option after them.
  const char* dry[] = {"trevlo", "--dry-run", "/C"};
  const auto dryLine = ParseTrevloCommandLine(3, dry);
  ASSERT_TRUE(dryLine) << dryLine.error();
  EXPECT_TRUE(dryLine->dryRun);
  EXPECT_EQ(dryLine->dosArguments, std::vector<std::string>{"/C"});
  const char* late[] = {"trevlo", "/C", "--dry-run"};
  const auto lateLine = ParseTrevloCommandLine(3, late);
  ASSERT_TRUE(lateLine) << lateLine.error();
  EXPECT_FALSE(lateLine->dryRun);
  const char* unknown[] = {"trevlo", "--allow-hardwar", "/C"};
  const auto unknownLine = ParseTrevloCommandLine(3, unknown);
  EXPECT_FALSE(unknownLine);
  EXPECT_THAT(unknownLine.error(), HasSubstr("--allow-hardwar"));
  const char* missing[] = {"trevlo", "--drive-root"};
  EXPECT_FALSE(ParseTrevloCommandLine(2, missing));
}

}  // namespace
}  // namespace trevlo::app::testing
