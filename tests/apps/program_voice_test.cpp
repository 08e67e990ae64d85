// The five programs speak one way: --json is one object on standard output for every command
// (each checked against its schema by the test support as it runs), errors begin with the
// program's name and say what to do, and a wrong command line exits 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace trevlo {
namespace {

namespace fs = std::filesystem;
using test_support::BuiltProgram;
using test_support::ProgramRun;
using test_support::Quoted;
using test_support::RunProgram;

class ProgramVoiceTest : public ::testing::Test {
 protected:
  ProgramRun Run(std::string_view program, const std::string& args) {
    return RunProgram(program, args, dir_.path());
  }
  // A board made from the demo board file, and a package of a newer firmware for it in
  // C:\UTIL\TREVLO.EXE, every step through --json.
  void MakeBoardAndPackage() {
    for (const auto& [program, args] : std::vector<std::pair<const char*, std::string>>{
             {"trevlo-board", "new --json board --from " + Quoted(fs::path(TREVLO_SOURCE_DIR) /
                                                                  "examples/boards/demo.toml")},
             {"trevlo-pack",
              "image --json --model 'TREVLO DEMO BOARD' --version L2.00 "
              "--date 2026/12/01 --min 1.00 -o image.bin"},
             {"trevlo-pack", "--json build --tool " + Quoted(BuiltProgram("trevlo")) +
                                 " --image image.bin --base-name TREVLO -o TREVLO.EXE"}}) {
      const ProgramRun run = Run(program, args);
      ASSERT_EQ(run.status, 0) << program << " " << args << "\n" << run.out << run.err;
    }
    fs::create_directories(dir_.path() / "board/C/UTIL");
    fs::copy_file(dir_.path() / "TREVLO.EXE", dir_.path() / "board/C/UTIL/TREVLO.EXE");
  }

  test_support::TempDir dir_;
};

nlohmann::json Object(const ProgramRun& run) {
  return nlohmann::json::parse(run.out, nullptr, false);
}

// Every program's --json, success and failure alike: one object, "schema": 2, the status of
// the text form; the text moves to standard error.
TEST_F(ProgramVoiceTest, EveryProgramAnswersJsonWithOneObject) {
  ASSERT_NO_FATAL_FAILURE(MakeBoardAndPackage());
  const struct {
    const char* program;
    std::string args;
    int status;
    const char* key;              // a key the object holds
    const char* value = nullptr;  // and the text it holds, where that matters
  } cases[] = {
      {"trevlo-board", "info --json board", 0, "minimum_version"},
      {"trevlo-board", "vars --json board", 0, "variables"},
      // --json before the command as after it, in every program.
      {"trevlo-board", "--json info board", 0, "minimum_version"},
      {"trevlo-board", "--json vars board", 0, "variables"},
      {"trevlo-board",
       "--json new other --from " +
           Quoted(fs::path(TREVLO_SOURCE_DIR) / "examples/boards/demo.toml"),
       0, "board_dir"},
      {"trevlo-pack", "--json inspect TREVLO.EXE", 0, "usable"},
      {"trevlo-kit", "--json --board board identity", 0, "board_matches"},
      {"trevlo-board", "--json run board --dry-run -- 'C:\\UTIL\\TREVLO.EXE' /C", 0, "dry_run"},
      {"trevlo-pack", "inspect --json TREVLO.EXE", 0, "usable"},
      {"trevlo-board", "run board --json -- 'C:\\UTIL\\TREVLO.EXE' /C", 0, "restarted"},
      {"trevlo-board", "info --json board", 0, "version", "L2.00"},
      {"trevlo-kit", "--board board identity --json", 0, "board_matches"},
      {"varnholt", "--board board --json Enter Passing Code=2", 0, "action", "Enter"},
      // Two stages expected, none ran: FAIL, which is no failure of the command.
      {"varnholt", "--board board --json Exit Passing", 2, "verdict", "FAIL"},
      // Failures: the error object, with the status of the text form.
      {"trevlo-board", "info --json none", 1, "error"},
      {"trevlo-board", "new --json board", 1, "error"},
      {"trevlo-board", "run none --json -- 'C:\\TOOL.EXE'", 1, "error"},
      {"trevlo-pack", "build --json --tool none --image image.bin --base-name T -o P.EXE", 1,
       "error"},
      {"trevlo-pack", "image --json --model M --version X --date 2026/12/01 -o I.BIN", 1, "error"},
      {"trevlo-kit", "--json --board none identity", 1, "error"},
      {"varnholt", "--board board --json Enter Nowhere", 1, "error"},
      {"trevlo", "--json /C", 1, "error"},
      // A wrong command line under --json: the error object too, status 2.
      {"trevlo-kit", "--json --board board pci raed", 2, "error"},
      {"trevlo-board", "info --json", 2, "error"},
      {"trevlo-pack", "--json biuld", 2, "error"},
      {"trevlo", "--json --drive-root", 2, "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const ProgramRun run = Run(c.program, c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const nlohmann::json object = Object(run);
    ASSERT_TRUE(object.is_object()) << run.out;
    EXPECT_EQ(object["schema"], 2);
    EXPECT_TRUE(object.contains(c.key)) << run.out;
    if (c.value != nullptr) {
      EXPECT_EQ(object[c.key], c.value) << run.out;
    }
  }
}

// A wrong command line exits 2 in every program but varnholt (whose 2 is the FAIL verdict:
// its wrong words end with 1 after the usage text), and the message begins with the
// program's name, names what was wrong and where to look.
TEST_F(ProgramVoiceTest, AWrongCommandLineSaysWhatToDoAndExitsTwo) {
  ASSERT_EQ(Run("trevlo-board", "new board").status, 0);
  const struct {
    const char* program;
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"trevlo-board", "inof board", 2,
       "trevlo-board: unknown command 'inof'; did you mean 'trevlo-board info'? "
       "('trevlo-board --help' lists the commands)"},
      {"trevlo-board", "", 2, "trevlo-board: a command is required ('trevlo-board --help'"},
      {"trevlo-kit", "--board board pci raed 00:00.0 0", 2,
       "trevlo-kit: unknown command 'raed'; did you mean 'trevlo-kit pci read'?"},
      {"trevlo-kit", "--board board pci read 00:00.0 0 --width 7", 2,
       "trevlo-kit: --width: 7 not in {8,16,32} (Access width in bits); see 'trevlo-kit pci "
       "read --help'"},
      {"trevlo-pack", "biuld", 2,
       "trevlo-pack: unknown command 'biuld'; did you mean "
       "'trevlo-pack build'?"},
      {"trevlo", "--drive-root", 2,
       "trevlo: --drive-root: needs a value (The directory that is "
       "drive C"},
      {"trevlo", "--dry-rn /C", 2, "trevlo: unknown option --dry-rn"},
      {"varnholt", "--board board --colour", 1, "varnholt: "},
      // varnholt's words name the nearest real one too, in any letter case.
      {"varnholt", "--board board Entr Stage", 1,
       "varnholt: unknown action 'Entr'; did you mean 'Enter'?"},
      {"varnholt", "--board board enter stag", 1,
       "varnholt: unknown target 'stag'; did you mean 'Stage'?"},
      {"varnholt", "--board board Leave Stage", 1, "varnholt: unknown action 'Leave'\n"},
      // A folder that is no board says so and how to make one.
      {"trevlo-board", "info none", 1,
       "trevlo-board: none: no such folder; 'trevlo-board new none' makes a board there"},
      {"trevlo-board", "vars board/C", 1,
       "trevlo-board: board/C is not a board: it holds no board.toml; 'trevlo-board new "
       "board/C' makes a board there"},
      {"trevlo-kit", "--board . identity", 1,
       "trevlo-kit: cannot open board '.': . is not a board: it holds no board.toml; "
       "'trevlo-board new DIR' makes a board in a new folder"},
      {"varnholt", "--board board/board.toml Report", 1,
       "board/board.toml: not a folder, so not a board; 'trevlo-board new DIR' makes a board "
       "in a new folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const ProgramRun run = Run(c.program, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.find(std::string(c.program) + ": ") != std::string::npos) << run.err;
  }
}

// A name the user gave, holding control characters, reaches a terminal escaped in every
// program's messages (run under script(1), which gives the program a terminal).
TEST_F(ProgramVoiceTest, OutsideTextReachesATerminalEscaped) {
  const fs::path script = test_support::FindOnPath("script");
  if (script.empty())
    GTEST_SKIP() << "no script(1) to give a program a terminal";
  ASSERT_EQ(Run("trevlo-board", "new board").status, 0);
  // The shell makes the name: a window title and a colour change.
  const std::string name = "'$(printf '\\033]0;T\\007\\033[31m')'";
  const struct {
    const char* program;
    std::string args;
  } cases[] = {
      {"trevlo-pack", "inspect " + name},
      {"trevlo-pack", "build --tool " + name + " --image " + name + " --base-name T -o P.EXE"},
      {"varnholt", "--board " + name + " Report"},
      {"trevlo-board", "info " + name},
      {"trevlo-board", "new other --from " + name},
      {"trevlo-board", "new " + name},  // made: the line that says so
      {"trevlo-kit", "hexdump " + name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const ProgramRun run = RunProgram(
        script.string(),
        "-qec \"" + BuiltProgram(c.program).string() + " " + c.args + "\" /dev/null", dir_.path());
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\\x1B]0;T\\x07\\x1B[31m"), std::string::npos) << run.out;
  }
}

// A command's own help names the program's options that may follow it, so that a reader of
// "trevlo-kit pci read --help" learns that --board and --json work there too.
TEST_F(ProgramVoiceTest, ACommandsHelpNamesTheProgramsOptionsThatMayFollowIt) {
  const struct {
    const char* program;
    const char* args;
    const char* says;
  } cases[] = {
      {"trevlo-kit", "pci read --help",
       "Also after the command: --board DIR, --trace FILE, --allow-hardware, --efivarfs, "
       "--verbose, --json"},
      {"trevlo-pack", "inspect --help", "Also after the command: --json"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Run(c.program, c.args);
    EXPECT_EQ(run.status, 0) << c.program << " " << c.args << ": " << run.err;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.program << " " << c.args << "\n"
                                                       << run.out;
  }
}

}  // namespace
}  // namespace trevlo
