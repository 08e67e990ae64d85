// The board's lock as the programs meet it: commands that read share a board, one that writes
// has it alone, a busy board ends a command with the holder's process id, and what a lock file
// cannot be (a link, a FIFO) is refused. And an empty --board names no board.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "board/instance/board_lock.h"
#include "board_state_runs.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;
using test_support::StartProgram;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Quoted;

// args is one command line in a single string, so paths and values with spaces or backslashes
// carry their own quotes.
struct Command {
  const char* program;
  std::string args;
};

// Whether process `pid` runs `program` and has the board's lock file open: it is past its start
// and at the lock. (Before its exec the child holds the test's own descriptors.)
bool HasLockFileOpen(int pid, const fs::path& board, const char* program = "trevlo-kit") {
  // The error_code overloads keep a process that has already ended from throwing: its exe link
  // then reads as an empty path, which does not match program.
  std::error_code ec;
  const std::string proc = "/proc/" + std::to_string(pid);
  if (fs::read_symlink(proc + "/exe", ec).filename() != program)
    return false;
  // The links under /proc/<pid>/fd show resolved paths, so the lock's path is resolved too before
  // comparing. Otherwise a board reached through a symbolic link would not match.
  const fs::path lock = fs::canonical(board / instance::BoardLock::kLockFile, ec);
  for (const auto& fd : fs::directory_iterator(proc + "/fd", ec)) {
    if (fs::read_symlink(fd.path(), ec) == lock)
      return true;
  }
  return false;
}

// No waiting: a busy board ends the command at once.
const std::vector<std::string> kNoWait = {"TREVLO_BOARD_WAIT=0"};

// Each test works on its own new board, and the test process itself often plays the holder of the
// lock while the commands run as child processes.
class BoardLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = testing::StateTestDir();
    board_ = testing::NewStateBoard(work_);
  }

  // Blocks until the program ends. Unless a test passes its own environment the wait is zero, so a
  // command that meets a held lock reports it at once and does not stall the test.
  ProgramRun Run(const std::string& program, const std::string& args,
                 const std::vector<std::string>& environment = kNoWait) {
    return StartProgram(program, args, work_, environment).Finish();
  }

  // The commands of each kind, as users give them.
  std::vector<Command> Readers() const {
    return {{"trevlo-board", "info " + Quoted(board_)},
            {"trevlo-board", "vars " + Quoted(board_)},
            {"trevlo-kit", "--board " + Quoted(board_) + " cmos read 0x10"},
            {"trevlo-kit", "--board " + Quoted(board_) + " var get Lang " + testing::kStateGuid}};
  }
  // trevlo-board run belongs here because it needs the board to itself, like the commands that set
  // a register or a variable.
  std::vector<Command> Writers() const {
    return {{"trevlo-kit", "--board " + Quoted(board_) + " cmos write 0x40 0x12"},
            {"trevlo-kit",
             "--board " + Quoted(board_) + " var set Lang " + testing::kStateGuid + " 7 --hex 01"},
            {"trevlo-board", "run " + Quoted(board_) + " -- 'C:\\TOOL.EXE' /?"},
            {"varnholt", "--board " + Quoted(board_) + " Enter Passing Code=1"}};
  }

  fs::path work_;
  fs::path board_;
};

TEST_F(BoardLockTest, ReadersShareTheBoardAndAWriterWaitsForThemAll) {
  std::string error;
  const auto reading = instance::BoardLock::Acquire(board_, BoardAccess::kRead, error);
  ASSERT_NE(reading, nullptr) << error;
  const std::string busy =
      "board '" + board_.string() + "' is in use by process " + std::to_string(getpid());
  for (const Command& c : Readers()) {
    const ProgramRun run = Run(c.program, c.args);
    EXPECT_THAT(run.err, Not(HasSubstr("in use"))) << c.args;
    EXPECT_THAT(run.err, Not(HasSubstr("state"))) << c.args;
  }
  for (const Command& c : Writers()) {
    const ProgramRun run = Run(c.program, c.args);
    EXPECT_NE(run.status, 0) << c.args;
    EXPECT_THAT(run.err, HasSubstr(busy + " (waited 0 seconds)\n")) << c.args;
  }
}

TEST_F(BoardLockTest, AWriterHasTheBoardAloneAndTheOthersNameItsProcess) {
  std::string error;
  const auto writing = instance::BoardLock::Acquire(board_, BoardAccess::kWrite, error);
  ASSERT_NE(writing, nullptr) << error;
  std::vector<Command> all = Readers();
  for (const Command& c : Writers())
    all.push_back(c);
  for (const Command& c : all) {
    const ProgramRun run = Run(c.program, c.args);
    EXPECT_EQ(run.status, 1) << c.args << "\n" << run.out;
    EXPECT_THAT(run.err, HasSubstr("board '" + board_.string() + "' is in use by process " +
                                   std::to_string(getpid()) + " (waited 0 seconds)\n"))
        << c.args;
  }
  // Nothing of the state changed.
  EXPECT_FALSE(fs::exists(board_ / "variables.bin"));
}

TEST_F(BoardLockTest, ACommandWaitsForTheBoardAndGoesOnOnceItIsFree) {
  std::string error;
  auto writing = instance::BoardLock::Acquire(board_, BoardAccess::kWrite, error);
  ASSERT_NE(writing, nullptr) << error;
  auto waiter = StartProgram(
      "trevlo-kit",
      "--board " + Quoted(board_) + " var set Lang " + testing::kStateGuid + " 7 --hex 2A", work_,
      {"TREVLO_BOARD_WAIT=60"});
  // Once the waiter is at the lock, the board is let go.
  for (int i = 0; i < 3000 && !HasLockFileOpen(waiter.pid(), board_); ++i)
    usleep(10 * 1000);
  const bool atTheLock = HasLockFileOpen(waiter.pid(), board_);
  writing.reset();
  const ProgramRun run = waiter.Finish();
  ASSERT_TRUE(atTheLock) << run.out << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  const ProgramRun vars = Run("trevlo-board", "vars " + Quoted(board_));
  EXPECT_THAT(vars.out, HasSubstr("Lang " + std::string(testing::kStateGuid)));
}

// The holder lets the board go between a command's refused attempt and its question who holds
// it: the command tries again and goes on. strace holds every fcntl call of the command back a
// second on its way in, and the test lets its lock go as soon as the refused attempt shows, so
// the question comes after the holder left.
TEST_F(BoardLockTest, AHolderThatLeavesBeforeTheQuestionWhoHoldsItIsTriedAgain) {
  std::string error;
  auto writing = instance::BoardLock::Acquire(board_, BoardAccess::kWrite, error);
  ASSERT_NE(writing, nullptr) << error;
  const fs::path log = work_ / "fcntl.log";
  auto reader = StartProgram("/usr/bin/strace",
                             "-f -qq -E ASAN_OPTIONS=detect_leaks=0 -o " + Quoted(log) +
                                 " -e trace=fcntl -e inject=fcntl:delay_enter=1000000 " +
                                 Quoted(test_support::BuiltProgram("trevlo-kit")) + " --board " +
                                 Quoted(board_) + " cmos read 0x10",
                             work_, kNoWait);
  bool refused = false;
  for (int i = 0; i < 6000 && !refused; ++i) {
    const std::string calls = testing::ReadText(log);
    refused =
        calls.find("F_SETLK") != std::string::npos && calls.find("EAGAIN") != std::string::npos;
    if (!refused)
      usleep(2 * 1000);
  }
  writing.reset();
  const ProgramRun run = reader.Finish();
  ASSERT_TRUE(refused) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("in use")));
  // The question found no one, and the next attempt had the board.
  EXPECT_THAT(testing::ReadText(log), HasSubstr("F_GETLK, {l_type=F_UNLCK"));
}

TEST_F(BoardLockTest, ALockFileThatIsALinkOrNoFileIsRefusedAndNothingHangs) {
  struct Case {
    const char* name;
    // Puts the unsuitable object at the lock's path. The lambdas capture nothing, which lets them
    // convert to this plain function pointer.
    void (*plant)(const fs::path& lock, const fs::path& outside);
  };
  const Case cases[] = {
      {"link",
       [](const fs::path& lock, const fs::path& outside) { fs::create_symlink(outside, lock); }},
      {"fifo",
       [](const fs::path& lock, const fs::path&) { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteText(work_ / "outside.txt", "outside");
    // Clears what the previous case planted, and remove_all also copes with the folder case. For a
    // link it removes the link itself and leaves its target.
    fs::remove_all(board_ / instance::BoardLock::kLockFile);
    c.plant(board_ / instance::BoardLock::kLockFile, work_ / "outside.txt");
    // One reader and one writer, so both kinds of access are tried on each object. A plain open of
    // a FIFO can block until the other end is opened, so a command that did that would hang here.
    for (const Command& cmd : {Readers()[0], Writers()[0]}) {
      const ProgramRun run = Run(cmd.program, cmd.args);
      EXPECT_EQ(run.status, 1) << cmd.args;
      EXPECT_THAT(run.err, HasSubstr(instance::BoardLock::kLockFile)) << cmd.args;
    }
    // The link points at this file, so a lock that wrote its process id through the link would
    // change the text.
    EXPECT_EQ(testing::ReadText(work_ / "outside.txt"), "outside");
  }
}

TEST_F(BoardLockTest, AWaitThatIsNotANumberOfSecondsIsRefused) {
  for (const char* wait : {"TREVLO_BOARD_WAIT=", "TREVLO_BOARD_WAIT=ten", "TREVLO_BOARD_WAIT=-1",
                           "TREVLO_BOARD_WAIT=3601", "TREVLO_BOARD_WAIT=1.5"}) {
    const ProgramRun run = Run("trevlo-board", "info " + Quoted(board_), {wait});
    EXPECT_EQ(run.status, 1) << wait;
    EXPECT_THAT(run.err, HasSubstr("is not a number of seconds from 0 to 3600")) << wait;
  }
  for (const char* wait :
       {"TREVLO_BOARD_WAIT=3600", "TREVLO_BOARD_WAIT=0001", "TREVLO_BOARD_WAIT=00001",
        "TREVLO_BOARD_WAIT=0000000000003600", "TREVLO_BOARD_WAIT=0"})
    EXPECT_EQ(Run("trevlo-board", "info " + Quoted(board_), {wait}).status, 0) << wait;
  const ProgramRun longer =
      Run("trevlo-board", "info " + Quoted(board_), {"TREVLO_BOARD_WAIT=03601"});
  EXPECT_THAT(longer.err, HasSubstr("is not a number of seconds from 0 to 3600"));
}

// Needs no fixture, as no board is created: the empty value has to be refused before any board
// could be opened.
TEST(EmptyBoardOption, NamesNoBoardAndNeverThisMachine) {
  const fs::path work = testing::StateTestDir();
  const Command commands[] = {
      {"trevlo-kit", "--board '' cmos read 0x10"},
      {"trevlo-kit", "--board '' var get Lang {8F132913-6907-4192-A227-6CBCD7A50E6C}"},
      {"varnholt", "--board '' Enter Passing Code=1"},
  };
  for (const auto& c : commands) {
    const ProgramRun run = StartProgram(c.program, c.args, work).Finish();
    EXPECT_NE(run.status, 0) << c.args;
    EXPECT_THAT(run.err, HasSubstr("--board: an empty value names no board directory")) << c.args;
    // Both output streams are searched, so a command that fell back to the real machine and said
    // so on either one would fail the test.
    EXPECT_THAT(run.out + run.err, Not(HasSubstr("this machine"))) << c.args;
  }
}

}  // namespace
}  // namespace trevlo::board
