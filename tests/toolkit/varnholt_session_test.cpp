// varnholt over a staged test that spans many runs (each run one step, as a test script calls
// it between restarts), on a board whose firmware keeps the log in a variable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "board_program_run.h"

namespace trevlo::toolkit {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;

// A fixed moment, 2026-12-23 04:26:40 UTC, so that each time in a report is known beforehand. A
// step at kT0 + 140, for instance, has to show as 2026-12-23 04:29:00.
constexpr std::int64_t kT0 = 1798000000;

// A time as the report shows it; the board's local time is UTC.
std::string TimeText(std::int64_t time) {
  // gmtime_r fills a caller-owned struct and ignores the test machine's time zone, which keeps the
  // expected texts the same everywhere. The result is 19 characters long, the width used for the
  // time columns below.
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// Splits `text` at each `end`, leaving the separators out. What follows the last separator is
// added too, even when empty: "a\r\nb\r\n" split at "\r\n" gives "a", "b" and "", and an empty
// text gives one empty line. `end` must not be empty, because the search would then never advance.
std::vector<std::string> Lines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + end.size();
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Works on its own copy, so the caller's text keeps its line ends. It lets a file with CR LF be
// compared with program output that has LF alone.
std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The text a line holds from `column` for `width` characters (fewer at its end).
std::string At(const std::string& line, std::size_t column, std::size_t width) {
  // substr throws when the start lies past the end, so a line too short to reach the column yields
  // "" and the comparison fails with a readable message instead.
  return column < line.size() ? line.substr(column, width) : "";
}

// Each step is a separate program run against the same board directory, so whatever a later step
// knows of an earlier one must have been kept by the board between the runs.
class VarnholtSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::TestOutputDir("toolkit");
    board = dir / "board";
  }

  // One run at board time `time`.
  ProgramRun Varnholt(std::int64_t time, const std::string& words,
                      const std::string& options = "") {
    // The board is written again before each run because its clock is set there; the log stored by
    // earlier runs has to survive this for the session test to pass.
    testing::WriteBoardDir(board, testing::MakerBoard("MODEL X1", 0, time));
    return testing::RunProgram("varnholt",
                               "--board '" + board.string() + "' " + options + " " + words, dir);
  }

  // Finds a file on drive C whatever the case of its name on the host, so "VARNHOLT.LOG" matches
  // Varnholt.log. `upperName` must be in capitals, since only the directory entry's name is
  // converted.
  std::string DriveFile(const std::string& upperName) {
    for (const auto& entry : fs::directory_iterator(board / "C")) {
      std::string name = entry.path().filename().string();
      for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (name == upperName)
        return testing::ReadWholeFile(entry.path());
    }
    // A missing file fails the test without stopping it; the caller goes on with an empty text.
    ADD_FAILURE() << upperName << " not on drive C";
    return "";
  }

  fs::path dir;
  fs::path board;
};

TEST_F(VarnholtSessionTest, OneLogCoversPassingsStagesPatchesAndEventsOverManyRuns) {
  struct Step {
    std::int64_t time;
    const char* words;
    int status;
    const char* says;
  };
  // The steps depend on their order, ten seconds apart. Entering a stage also opens its patch 1,
  // so the first event needs no Enter Patch. Event codes show as signed 16-bit numbers: 0x1234 is
  // 4660 and 0xFFFF is -1. Status 1 marks a refused step, 2 a passing that ended in FAIL. The
  // refusal at +70 must leave stage 2 open, or the exit at +80 would have nothing to close.
  const Step steps[] = {
      {kT0, "Enter Passing Code=2", 0, "Passing 1 entered, expecting 2 stages"},
      {kT0 + 10, "enter stage", 0, "Stage 1 of passing 1 entered"},
      {kT0 + 20, "ADD EVENT CODE=0x1234", 0, "Event 4660 logged in patch 1 of stage 1"},
      {kT0 + 30, "Enter Patch", 0, "Patch 2 of stage 1 entered"},
      {kT0 + 40, "Add Event Code=0xFFFF", 0, "Event -1 logged in patch 2 of stage 1"},
      {kT0 + 50, "Exit Stage Code=0", 0, "Stage 1 passed"},
      {kT0 + 60, "Enter Stage", 0, "Stage 2 of passing 1 entered"},
      {kT0 + 70, "Enter Stage", 1, "Enter Stage refused: the stage before has not passed"},
      {kT0 + 80, "Exit Stage Code=3", 0, "Stage 2 failed"},
      {kT0 + 90, "Exit Passing", 2, "Passing 1: FAIL"},
      {kT0 + 100, "Enter Passing Code=1", 0, "Passing 2 entered, expecting 1 stage\n"},
      {kT0 + 110, "Enter Stage", 0, "Stage 1 of passing 2 entered"},
      {kT0 + 120, "Exit Stage", 0, "Stage 1 passed"},
      {kT0 + 130, "exit passing", 0, "Passing 2: PASS"},
      {kT0 + 140, "Report", 0, "Report written to Varnholt.log"},
  };
  // Gathers the output of all the runs, because SESSION.TXT is named in each of them and has to
  // grow from run to run rather than start over.
  std::string shown;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.words);
    const ProgramRun run = Varnholt(step.time, step.words, "--log SESSION.TXT");
    EXPECT_EQ(run.status, step.status) << run.out << run.err;
    // Every run names the board first.
    EXPECT_EQ(run.out.rfind("Model           : MODEL X1\n"
                            "BIOS Version    : L1.00\n"
                            "BIOS Date       : 2026/12/01\n"
                            "Profile Version : 0x00\n\n",
                            0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find(step.says), std::string::npos) << run.out;
    shown += run.out;
  }
  // The verdicts came with their banners.
  EXPECT_NE(shown.find(" ########     ####        ###     ##      "), std::string::npos);
  EXPECT_NE(shown.find(" #######      ####      ######     ###### "), std::string::npos);
  // The log file holds what the screen showed, every line ended by one CR LF, those before
  // the banners included.
  const std::string session = DriveFile("SESSION.TXT");
  EXPECT_EQ(WithoutCarriageReturns(session), WithoutCarriageReturns(shown));
  // Equal counts alone would miss a CR doubled in one place and lacking in another, so doubled CRs
  // are ruled out separately.
  EXPECT_EQ(session.find("\r\r"), std::string::npos) << session;
  EXPECT_EQ(std::count(session.begin(), session.end(), '\r'),
            std::count(session.begin(), session.end(), '\n'));

  const std::string report = DriveFile("VARNHOLT.LOG");
  const std::vector<std::string> lines = Lines(report, "\r\n");
  // Has to stop the test on failure, since fixed indexes up to 16 are used below without a further
  // check.
  ASSERT_GT(lines.size(), 40u) << report;
  EXPECT_EQ(lines[0], std::string(79, '-'));
  EXPECT_EQ(lines[1], std::string(32, ' ') + "Varnholt Report");
  EXPECT_EQ(lines[2], std::string(30, ' ') + TimeText(kT0 + 140));
  EXPECT_EQ(lines[5], "0x00000001                         Passing#01");
  // Each heading starts its column: 0, 8, 16, 43 and 65.
  EXPECT_EQ(lines[7], std::string("Stage#  Patch#  EnterTime/*EventTime") + std::string(7, ' ') +
                          "ExitTime" + std::string(14, ' ') + "Result/Event#   ");

  // Stage, patch and event lines of passing 1, their fields under the headings.
  struct Row {
    std::size_t line;
    std::string first;  // columns 0..15
    std::string enter;  // from column 16 (21 for events)
    std::string exit;   // from column 43
    std::string last;   // from column 65
  };
  // Entering patch 2 closes patch 1, so both carry kT0 + 30; leaving the stage closes patch 2 at
  // kT0 + 50. The refused step at kT0 + 70 leaves no trace in stage 2's times.
  const Row rows[] = {
      {9, "01", TimeText(kT0 + 10), TimeText(kT0 + 50), "Pass"},
      {11, "        01", TimeText(kT0 + 10), TimeText(kT0 + 30), ""},
      {12, "", TimeText(kT0 + 20), "", "Event#4660"},
      {13, "        02", TimeText(kT0 + 30), TimeText(kT0 + 50), ""},
      {14, "", TimeText(kT0 + 40), "", "Event#-1"},
      {16, "02", TimeText(kT0 + 60), TimeText(kT0 + 80), "Fail"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(lines[row.line]);
    const std::string& line = lines[row.line];
    // Only event rows leave `first` empty. Their time starts at column 21 behind an asterisk,
    // while stage and patch times start at column 16.
    const bool event = row.first.empty();
    EXPECT_EQ(At(line, 0, 16), row.first + std::string(16 - row.first.size(), ' '));
    if (event) {
      EXPECT_EQ(At(line, 20, 1), "*");
      EXPECT_EQ(At(line, 21, 19), row.enter);
    } else {
      EXPECT_EQ(At(line, 16, 19), row.enter);
    }
    // An absent exit time must still be filled with 19 blanks, so a line cut off before column 62
    // fails here.
    EXPECT_EQ(At(line, 43, 19), row.exit.empty() ? std::string(19, ' ') : row.exit);
    // The width of 20 exceeds each expected text, so trailing blanks or stray characters after the
    // result fail as well.
    EXPECT_EQ(At(line, 65, 20), row.last);
  }
  // The rule starts under the Patch# heading and ends at column 61, the last column of an exit
  // time (8 + 54 = 43 + 19).
  EXPECT_EQ(lines[10], "        " + std::string(54, '-'));

  // Passing 2 follows, then the dump of the whole log.
  EXPECT_NE(report.find("                         Passing#02\r\n"), std::string::npos);
  EXPECT_NE(report.find("                                  Memory Dump\r\n"), std::string::npos);
  EXPECT_NE(report.find("0x00000000 : 00000000h | 22 "), std::string::npos) << report;
}

// A passing is entered first so that the end of the test can show that the rejected words left it
// in place.
TEST_F(VarnholtSessionTest, WrongWordsShowTheUsageAndChangeNothing) {
  ASSERT_EQ(Varnholt(kT0, "Enter Passing Code=1").status, 0);
  const std::string usage =
      "Varnholt <action> <target> <option>\n"
      "    action : Enter | Exit | Add | Report\n"
      "    target : Passing | Stage | Patch | Event\n"
      "    option : Code=#\n"
      "# Auto generate report (Varnholt.log)\n";
  // Besides missing, unknown and surplus words, these cover numbers out of range: 9 stages where 8
  // is the most, and an event code of 70000, which does not fit in 16 bits.
  for (const char* words : {"", "Leave Stage", "Enter Passing", "Enter Passing Code=9", "Add Stage",
                            "Exit Patch", "Add Event Code=70000", "Enter Stage Code=x",
                            "Report Passing Code=1", "Enter Stage Code=1 more"}) {
    SCOPED_TRACE(words);
    const ProgramRun run = Varnholt(kT0 + 1, words);
    EXPECT_EQ(run.status, 1);
    // An exact match: the board's model and BIOS lines must not appear, and the reason goes to the
    // error stream only.
    EXPECT_EQ(run.out, usage);
    EXPECT_NE(run.err.find("varnholt: "), std::string::npos);
  }
  // With --log the usage text and the reason reach the log file too.
  const ProgramRun logged = Varnholt(kT0 + 1, "Leave Stage", "--log WORDS.TXT");
  EXPECT_EQ(logged.status, 1);
  EXPECT_EQ(logged.out, usage);
  EXPECT_EQ(DriveFile("WORDS.TXT"),
            "Varnholt <action> <target> <option>\r\n"
            "    action : Enter | Exit | Add | Report\r\n"
            "    target : Passing | Stage | Patch | Event\r\n"
            "    option : Code=#\r\n"
            "# Auto generate report (Varnholt.log)\r\n"
            "varnholt: unknown action 'Leave'\r\n");
  // The passing entered first is still the current one: its stage enters.
  EXPECT_NE(Varnholt(kT0 + 2, "Enter Stage").out.find("Stage 1 of passing 1 entered"),
            std::string::npos);
}

// These runs give no --board, so the program would act on the machine running the tests; the
// checks are that it refuses and says what it would have reached.
TEST_F(VarnholtSessionTest, WithoutABoardNothingIsTouchedUnlessAllowed) {
  ProgramRun run = testing::RunProgram("varnholt", "Report", dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("would run the stage-check step on this machine"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("VarnholtStageLog through the firmware's SMI"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Nothing was touched"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir / "Varnholt.log"));

  run = testing::RunProgram("varnholt", "--efivarfs Enter Passing Code=1", dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("VarnholtStageLog through efivarfs"), std::string::npos) << run.err;

  // Wrong words are still told first, with the usage text.
  run = testing::RunProgram("varnholt", "Enter Passing", dir);
  // The words are checked before the question of the machine arises, so the refusal text must be
  // absent here.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out, "");
  EXPECT_EQ(run.err.find("Nothing was touched"), std::string::npos) << run.err;

  // The --log file, in the current directory, gets the usage text and the reasons as a
  // board run's does; the hardware is still left alone.
  run = testing::RunProgram("varnholt", "--log WORDS.TXT Enter Passing", dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing::ReadWholeFile(dir / "WORDS.TXT"),
            "Varnholt <action> <target> <option>\r\n"
            "    action : Enter | Exit | Add | Report\r\n"
            "    target : Passing | Stage | Patch | Event\r\n"
            "    option : Code=#\r\n"
            "# Auto generate report (Varnholt.log)\r\n"
            "varnholt: Enter Passing needs Code=#: the number of stages expected, 1 to 8\r\n");
  run = testing::RunProgram("varnholt", "--log REFUSED.TXT Report", dir);
  EXPECT_EQ(run.status, 1);
  const std::string refused = testing::ReadWholeFile(dir / "REFUSED.TXT");
  // Searching backwards from position 0 can match only at the very start, so nothing may precede
  // the reason in the file.
  EXPECT_EQ(refused.rfind("varnholt: This would run the stage-check step on this machine", 0), 0u)
      << refused;
  EXPECT_NE(refused.find("Nothing was touched"), std::string::npos) << refused;
  EXPECT_EQ(refused.substr(refused.size() - 2), "\r\n");
  EXPECT_FALSE(fs::exists(dir / "Varnholt.log"));

  // The efivarfs transport belongs to this machine, not to a virtual board.
  testing::WriteBoardDir(board, testing::MakerBoard("VARNHOLT TEST BOARD", 0, kT0));
  run = testing::RunProgram("varnholt", "--board '" + board.string() + "' --efivarfs Report", dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--efivarfs reaches this machine's firmware variables"), std::string::npos)
      << run.err;
  // The refusal has to come before any report is written to the board's drive.
  EXPECT_FALSE(fs::exists(board / "C" / "Varnholt.log"));
}

}  // namespace
}  // namespace trevlo::toolkit
