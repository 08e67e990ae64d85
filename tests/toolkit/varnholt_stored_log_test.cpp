// What varnholt leaves in the firmware variable that keeps its log, run as a user runs it on
// a board directory and looked at with trevlo-kit: a step that is refused, a stored value it
// cannot take for a log, and a variable the firmware will not rewrite all leave the stored
// value as it was, and the user is told why and what to do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "board_program_run.h"

namespace trevlo::toolkit {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProgramRun;

constexpr std::int64_t kT0 = 1798000000;
constexpr const char* kLogGuid = "{6B3F0C2A-5D84-4E71-9A36-C1E2F04B7D58}";

// The log a first run starts: one passing, one stage, one patch, one event, none current.
std::string InitialLogHex() {
  std::string hex(60, '0');
  hex[0] = '1';   // header 0x10
  hex[4] = '1';   // passing byte 1: 0x10
  hex[10] = '1';  // stage byte 1: 0x10
  hex[31] = '1';  // patch byte 1: 0x01
  return hex;
}

std::string LogEntry(std::uint32_t attributes, const std::string& hex) {
  std::ostringstream toml;
  toml << "[[variables.entry]]\nname = \"VarnholtStageLog\"\nguid = \"" << kLogGuid
       << "\"\nattributes = " << attributes << "\nhex = \"" << hex << "\"\n";
  return toml.str();
}

class VarnholtStoredLogTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = testing::TestOutputDir("toolkit"); }

  // A board of its own for each case, its variables as `extra` gives them.
  fs::path Board(const std::string& name, const std::string& extra = "") {
    testing::WriteBoardDir(dir / name, testing::MakerBoard("MODEL X1", 0, kT0, extra));
    return dir / name;
  }
  ProgramRun Varnholt(const fs::path& board, const std::string& args) {
    return testing::RunProgram("varnholt", "--board '" + board.string() + "' " + args, dir);
  }
  ProgramRun Kit(const fs::path& board, const std::string& args) {
    return testing::RunProgram("trevlo-kit", "--board '" + board.string() + "' " + args, dir);
  }
  // The log variable's value as trevlo-kit reads it ("" when there is none).
  std::string StoredLog(const fs::path& board) {
    const ProgramRun run =
        Kit(board, std::string("var get VarnholtStageLog '") + kLogGuid + "' --size 0x10000");
    return run.status == 0 ? run.out : "";
  }

  fs::path dir;
};

TEST_F(VarnholtStoredLogTest, ARefusedStepStoresNothing) {
  const struct {
    const char* what;
    bool logFirst;  // a passing is entered (and so a log stored) before the refused step
    const char* step;
  } cases[] = {
      {"first run", false, "Exit Stage"},
      {"first run, Add Event", false, "Add Event Code=1"},
      {"--new-log over a stored log", true, "--new-log Exit Stage"},
      {"--new-log, Enter Stage", true, "--new-log Enter Stage"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path board = Board("board" + std::to_string(n++));
    if (c.logFirst) {
      ASSERT_EQ(Varnholt(board, "Enter Passing Code=2").status, 0);
    }
    const std::string before = StoredLog(board);
    const ProgramRun run = Varnholt(board, c.step);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("refused: no passing has been entered"));
    EXPECT_EQ(StoredLog(board), before);
  }
}

// A value larger than a full log (9037 bytes) cannot be a log: it is never taken for a
// missing one and replaced; the size the firmware reports tells how large it is.
TEST_F(VarnholtStoredLogTest, AValueLargerThanAFullLogIsLeftAsItIs) {
  const fs::path board = Board("board", LogEntry(7, std::string(2 * 9500, 'A')));
  const std::string before = StoredLog(board);
  ASSERT_EQ(before.size(), 9500u * 3);  // "AA " per byte, the line ends included
  for (const char* step : {"Report", "Enter Passing Code=1"}) {
    SCOPED_TRACE(step);
    const ProgramRun run = Varnholt(board, step);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("VarnholtStageLog holds 9500 bytes, more than a full log "
                                   "(9037), so it is left as it is; --new-log replaces it"));
    EXPECT_EQ(StoredLog(board), before);
  }
  EXPECT_FALSE(fs::exists(board / "C" / "Varnholt.log"));

  const ProgramRun replaced = Varnholt(board, "--new-log Enter Passing Code=1");
  EXPECT_EQ(replaced.status, 0) << replaced.out;
  EXPECT_EQ(StoredLog(board).size(), 30u * 3);
}

// A log variable stored with other attributes than the log's (7) is one the firmware will not
// rewrite: the user is told to delete it, and after that the next run starts a new log.
TEST_F(VarnholtStoredLogTest, AVariableTheFirmwareWillNotRewriteIsToBeDeleted) {
  const fs::path board = Board("board", LogEntry(3, InitialLogHex()));
  const std::string before = StoredLog(board);
  ASSERT_FALSE(before.empty());
  for (const char* step : {"Enter Passing Code=1", "--new-log Enter Passing Code=1"}) {
    SCOPED_TRACE(step);
    const ProgramRun run = Varnholt(board, step);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("VarnholtStageLog has the attributes 0x3"));
    EXPECT_THAT(run.out, HasSubstr(std::string("Delete it (trevlo-kit var delete "
                                               "VarnholtStageLog ") +
                                   kLogGuid + ") and the next run starts a new log"));
    // Nothing tells of a step that was not kept.
    EXPECT_THAT(run.out, Not(HasSubstr("entered")));
    EXPECT_EQ(StoredLog(board), before);
  }
  ASSERT_EQ(Kit(board, std::string("var delete VarnholtStageLog '") + kLogGuid + "'").status, 0);
  const ProgramRun run = Varnholt(board, "Enter Passing Code=1");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_THAT(run.out, HasSubstr("Passing 1 entered"));
}

}  // namespace
}  // namespace trevlo::toolkit
