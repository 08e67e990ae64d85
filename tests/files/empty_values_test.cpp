// An empty value, as a script's unset variable gives, is an error for every option of every
// program: never a silent way to a default, never a crash.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace trevlo::files_test {
namespace {

namespace fs = std::filesystem;

TEST(EmptyValuesTest, EveryProgramRefusesAnEmptyValue) {
  struct Case {
    const char* program;
    const char* args;
  };
  const Case cases[] = {
      {"trevlo-kit", "--board B pci read 00:00.0 0 --width ''"},
      {"trevlo-kit", "--board B pci write 00:00.0 0 1 --width ''"},
      {"trevlo-kit", "--board B pci read 00:00.0 0 --width ' '"},
      {"trevlo-kit", "--board= identity"},
      {"trevlo-kit", "--board B --trace '' identity"},
      {"trevlo-kit", "--board B var get NAME 8be4df61-93ca-11d2-aa0d-00e098032b8c -o ''"},
      {"trevlo-board", "new NEW --from ''"},
      {"trevlo-board", "new NEW --from="},
      {"trevlo-board", "run B --trace '' -- 'C:\\X.EXE' /?"},
      {"trevlo-board", "run B --keys '' -- 'C:\\X.EXE' /?"},
      {"varnholt", "--board B --log '' start passing"},
      {"varnholt", "--board B --html '' start passing"},
      {"trevlo-pack", "image --model M --version L1.00 --date 2026/12/01 --min '' -o NEW"},
      {"trevlo-pack", "build --tool T --image I --base-name T --capsule-guid '' -o NEW"},
      {"trevlo-pack", "build --tool T --image I --base-name '' -o NEW"},
      {"trevlo", "--drive-root '' /C"},
      {"trevlo", "--drive-root= /C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    test_support::TempDir work;
    const test_support::ProgramRun run = test_support::RunProgram(c.program, c.args, work.path());
    EXPECT_GT(run.status, 0) << "a normal exit with a failure status";
    EXPECT_NE((run.err + run.out).find("an empty value"), std::string::npos) << run.err << run.out;
    EXPECT_TRUE(fs::is_empty(work.path())) << "something was made";
  }
}

// The refusal names no default that is not there: an argument or a required option has none
// to leave it out for, and --board's default is this machine's hardware, which an empty value
// must never reach, whichever way it is written.
TEST(EmptyValuesTest, TheRefusalOffersOnlyADefaultThatExists) {
  struct Case {
    const char* program;
    const char* args;
    const char* told;
  };
  const Case cases[] = {
      {"trevlo-board", "info ''", "this one has no default"},
      {"trevlo-kit", "hexdump ''", "this one has no default"},
      {"trevlo-pack", "image --model M --version L1.00 --date 2026/12/01 -o ''",
       "this one has no default"},
      {"trevlo-pack",
       "image --model M --version L1.00 --date 2026/12/01 --output=", "this one has no default"},
      {"trevlo-kit", "--board= identity", "an empty value names no board directory"},
      {"varnholt", "--board= Report", "an empty value names no board directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    test_support::TempDir work;
    const test_support::ProgramRun run = test_support::RunProgram(c.program, c.args, work.path());
    EXPECT_GT(run.status, 0);
    EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("leave the option out"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace trevlo::files_test
