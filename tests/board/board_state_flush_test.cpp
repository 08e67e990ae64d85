// What the board's state files and the tool's copy are flushed with, seen in the system calls
// of whole runs (under strace): every state file's temporary is flushed before it is renamed
// into place (so that a power cut leaves the file wholly old or wholly new); the folder is
// flushed between one rename into it and the next (so that the renames become durable in the
// order they are made: a power cut never leaves the request deleted and the old image in
// place, nor the image without the flash state it comes with) and after the last before the
// command ends (so that what the command did is on disk); and the tool's copy of itself is
// flushed before it takes its name, and drive C's folder after that, before the request that
// names it is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board_state_runs.h"
#include "support/openssl_cli.h"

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
  std::map<std::string, std::string> unfinished;  // process id -> the call's beginning
  std::istringstream lines(testing::ReadText(log));
  for (std::string line; std::getline(lines, line);) {
    // A call another thread interrupts is logged in two parts: "PID fsync(4</dir> <unfinished
    // ...>" and later "PID <... fsync resumed>) = 0"; it counts where it ends.
    const std::string pid = line.substr(0, line.find(' '));
    if (const std::size_t cut = line.find(" <unfinished ...>"); cut != std::string::npos) {
      unfinished[pid] = line.substr(0, cut);
      continue;
    }
    if (const std::size_t resumed = line.find(" resumed>"); resumed != std::string::npos) {
      line = unfinished[pid] + line.substr(resumed + 9);
      unfinished.erase(pid);
    }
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

// Whether `calls` [from, to) hold a flush of `path`.
bool FlushedIn(const std::vector<Call>& calls, std::size_t from, std::size_t to,
               const std::string& path) {
  for (std::size_t j = from; j < to && j < calls.size(); ++j) {
    if (!calls[j].rename && calls[j].path == path)
      return true;
  }
  return false;
}

struct FlushCase {
  const char* name;
  const char* program;
  std::string (*args)(const fs::path& board);
  std::vector<const char*> replaced;  // the state files the run replaces
  bool copies;                        // the run's tool copies itself to drive C's root
  bool trusting = false;  // the board trusts a certificate, and the package is signed with it
};

void PrintTo(const FlushCase& c, std::ostream* out) {
  *out << c.name;
}

class BoardStateFlushTest : public ::testing::TestWithParam<FlushCase> {};

TEST_P(BoardStateFlushTest, EveryRenameIsDurableBeforeTheNextAndTheCommandEnds) {
  const fs::path work = testing::StateTestDir();
  std::string trust, sign;
  if (GetParam().trusting) {
    test_support::OpensslCli openssl(work);
    ASSERT_TRUE(openssl.Available());
    ASSERT_EQ(openssl.MakeCertificate("signer", "Flush Signer", "rsa:2048", "",
                                      "-addext keyUsage=digitalSignature"),
              "");
    trust = "[flash]\ntrusted_certificate = \"signer.pem\"\n";
    sign = "--sign " + Quoted(work / "signer.key") + " --cert " + Quoted(work / "signer.pem") +
           " --monotonic-count 1";
  }
  const fs::path board = fs::canonical(testing::NewStateBoard(work, "board", trust));
  testing::PutStatePackage(work, board, "L1.05", "A.EXE", sign);
  const std::vector<Call> calls = TracedCalls(GetParam().program, GetParam().args(board), work);

  std::vector<std::string> replaced;
  std::optional<std::size_t> lastRename;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    if (!call.rename || fs::path(call.to).parent_path() != board)
      continue;
    replaced.push_back(fs::path(call.to).filename().string());
    EXPECT_TRUE(FlushedIn(calls, 0, i, call.path))
        << call.path << " was renamed over " << call.to << " without being flushed first";
    if (lastRename) {
      EXPECT_TRUE(FlushedIn(calls, *lastRename + 1, i, board.string()))
          << call.to << " was renamed before " << calls[*lastRename].to << " was durable";
    }
    lastRename = i;
  }
  std::vector<std::string> expected(GetParam().replaced.begin(), GetParam().replaced.end());
  EXPECT_EQ(replaced, expected);
  ASSERT_TRUE(lastRename);
  EXPECT_TRUE(FlushedIn(calls, *lastRename + 1, calls.size(), board.string()))
      << "the folder was not flushed after the last rename";

  // The copy: its temporary (\TRVLnnnn.$$$) flushed, renamed into place, drive C's folder
  // flushed, and only then the request stored (the first state file renamed).
  const fs::path driveC = board / "C";
  const auto copy = std::find_if(calls.begin(), calls.end(), [&](const Call& c) {
    return c.rename && fs::path(c.to).parent_path() == driveC && c.path.ends_with(".$$$");
  });
  ASSERT_EQ(copy != calls.end(), GetParam().copies);
  if (!GetParam().copies)
    return;
  const auto at = static_cast<std::size_t>(copy - calls.begin());
  EXPECT_TRUE(FlushedIn(calls, 0, at, copy->path)) << "the copy took its name unflushed";
  std::size_t request = 0;
  while (request < calls.size() &&
         !(calls[request].rename && fs::path(calls[request].to).parent_path() == board))
    ++request;
  EXPECT_LT(at, request) << "the request was stored before the copy was made";
  EXPECT_TRUE(FlushedIn(calls, at + 1, request, driveC.string()))
      << "the request was stored before the copy's name was durable";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BoardStateFlushTest,
    ::testing::Values(FlushCase{"Flash",
                                "trevlo-board",
                                [](const fs::path& board) {
                                  return "run " + Quoted(board) + " -- 'C:\\UTIL\\A.EXE' /C /X";
                                },
                                {"variables.bin", "firmware.bin", "variables.bin"},
                                true},
                      // The flash state is durable before the image it comes with.
                      FlushCase{
                          "SignedFlash",
                          "trevlo-board",
                          [](const fs::path& board) {
                            return "run " + Quoted(board) + " -- 'C:\\UTIL\\A.EXE' /C";
                          },
                          {"variables.bin", "flash_state.bin", "firmware.bin", "variables.bin"},
                          true,
                          true},
                      FlushCase{"VarSet",
                                "trevlo-kit",
                                [](const fs::path& board) {
                                  return "--board " + Quoted(board) + " var set V0 " +
                                         testing::kStateGuid + " 7 --hex 0102";
                                },
                                {"variables.bin"},
                                false},
                      FlushCase{"CmosWrite",
                                "trevlo-kit",
                                [](const fs::path& board) {
                                  return "--board " + Quoted(board) + " " +
                                         testing::CmosWriteArgs(0x40, 0x5A);
                                },
                                {"cmos.bin"},
                                false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace trevlo::board
