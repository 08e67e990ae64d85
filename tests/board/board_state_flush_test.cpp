// What the board's state files are flushed with, seen in the system calls of whole runs (under
// strace): every state file's temporary is flushed before it is renamed into place (so that a
// power cut leaves the file wholly old or wholly new), the folder is flushed after the last
// rename before the command ends (so that what the command did is on disk), and a flash flushes
// the folder behind the new image before the request's deletion can be renamed (so that a
// power cut never leaves the request deleted and the old image in place).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board_state_runs.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;
using testing::Quoted;

// One traced call: a flush of the file or folder `path`, or a rename of `path` to `to`.
struct Call {
  bool rename;
  std::string path;
  std::string to;
};

// The flushes and renames of `program args` and its children, in order.
std::vector<Call> TracedCalls(const std::string& program, const std::string& args,
                              const fs::path& work) {
  const fs::path log = work / "strace.log";
  const test_support::ProgramRun run = test_support::RunProgram(
      "/usr/bin/strace",
      // LeakSanitizer cannot work under ptrace: the traced program runs without it.
      "-f -qq -y -E ASAN_OPTIONS=detect_leaks=0 -o " + Quoted(log) +
          " -e trace=fsync,fdatasync,rename,renameat,renameat2 " +
          Quoted(test_support::BuiltProgram(program)) + " " + args,
      work);
  EXPECT_EQ(run.status, 0) << args << "\n" << run.out << run.err;
  std::vector<Call> calls;
  std::istringstream lines(testing::ReadText(log));
  for (std::string line; std::getline(lines, line);) {
    // "PID fsync(4</dir/file>) = 0", "PID rename("from", "to") = 0", "PID renameat2(AT_FDCWD,
    // "from", AT_FDCWD, "to", RENAME_NOREPLACE) = 0": successful calls only.
    if (!line.ends_with(" = 0"))
      continue;
    const std::size_t open = line.find('(');
    if (open == std::string::npos)
      continue;
    const std::string call =
        line.substr(line.rfind(' ', open) + 1, open - line.rfind(' ', open) - 1);
    if (call == "fsync" || call == "fdatasync") {
      const std::size_t from = line.find('<', open), to = line.find('>', open);
      if (from != std::string::npos && to != std::string::npos && from < to)
        calls.push_back(
            {false, fs::weakly_canonical(line.substr(from + 1, to - from - 1)).string(), ""});
    } else if (call.starts_with("rename")) {
      std::vector<std::string> quoted;
      for (std::size_t at = line.find('"', open); at != std::string::npos && quoted.size() < 2;) {
        const std::size_t end = line.find('"', at + 1);
        if (end == std::string::npos)
          break;
        quoted.push_back(line.substr(at + 1, end - at - 1));
        at = line.find('"', end + 1);
      }
      if (quoted.size() == 2)
        calls.push_back({true, fs::weakly_canonical(work / quoted[0]).string(),
                         fs::weakly_canonical(work / quoted[1]).string()});
    }
  }
  return calls;
}

struct FlushCase {
  const char* name;
  const char* program;
  std::string (*args)(const fs::path& board);
  std::vector<const char*> replaced;  // the state files the run replaces
};

class BoardStateFlushTest : public ::testing::TestWithParam<FlushCase> {};

TEST_P(BoardStateFlushTest, StateFilesAreFlushedBeforeTheirRenameAndTheFolderBeforeTheEnd) {
  const fs::path work = testing::StateTestDir();
  const fs::path board = fs::canonical(testing::NewStateBoard(work));
  testing::PutStatePackage(work, board, "L1.05", "A.EXE");
  const std::vector<Call> calls = TracedCalls(GetParam().program, GetParam().args(board), work);

  std::vector<std::string> replaced;
  std::optional<std::size_t> lastRename, imageRename;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    if (!call.rename || fs::path(call.to).parent_path() != board)
      continue;
    replaced.push_back(fs::path(call.to).filename().string());
    bool flushedFirst = false;
    for (std::size_t j = 0; j < i; ++j)
      flushedFirst = flushedFirst || (!calls[j].rename && calls[j].path == call.path);
    EXPECT_TRUE(flushedFirst) << call.path << " was renamed over " << call.to
                              << " without being flushed first";
    if (imageRename) {
      bool folderFlushed = false;
      for (std::size_t j = *imageRename + 1; j < i; ++j)
        folderFlushed = folderFlushed || (!calls[j].rename && calls[j].path == board.string());
      EXPECT_TRUE(folderFlushed) << call.to << " was renamed before the new image was durable";
    }
    if (replaced.back() == "firmware.bin")
      imageRename = i;
    lastRename = i;
  }
  std::vector<std::string> expected(GetParam().replaced.begin(), GetParam().replaced.end());
  EXPECT_EQ(replaced, expected);
  ASSERT_TRUE(lastRename);
  bool folderFlushed = false;
  for (std::size_t j = *lastRename + 1; j < calls.size(); ++j)
    folderFlushed = folderFlushed || (!calls[j].rename && calls[j].path == board.string());
  EXPECT_TRUE(folderFlushed) << "the folder was not flushed after the last rename";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BoardStateFlushTest,
    ::testing::Values(FlushCase{"Flash",
                                "trevlo-board",
                                [](const fs::path& board) {
                                  return "run " + Quoted(board) + " -- 'C:\\UTIL\\A.EXE' /C /X";
                                },
                                {"variables.bin", "firmware.bin", "variables.bin"}},
                      FlushCase{"VarSet",
                                "trevlo-kit",
                                [](const fs::path& board) {
                                  return "--board " + Quoted(board) + " var set V0 " +
                                         testing::kStateGuid + " 7 --hex 0102";
                                },
                                {"variables.bin"}},
                      FlushCase{"CmosWrite",
                                "trevlo-kit",
                                [](const fs::path& board) {
                                  return "--board " + Quoted(board) + " " +
                                         testing::CmosWriteArgs(0x40, 0x5A);
                                },
                                {"cmos.bin"}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace trevlo::board
