// Commands killed at random moments, as a power cut or a user's kill -9 ends them: var set,
// cmos write and a flashing trevlo-board run on one board, a few hundred kills in all. After
// each the board opens, and every variable, the CMOS and the firmware image are wholly what
// they were or wholly what the command was writing. And trevlo-board new killed part-way
// leaves no half instance: the board is there whole, or not at all and can be made.
// Each kill is told by what it left (a writer's temporary beside a state file, the old state,
// the new state), and each kind of command must have left each of them at least once: kills
// that all landed after the commands ended would prove nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "board/instance/virtual_board.h"
#include "board_state_runs.h"
#include "formats/flash_request.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;
using testing::Quoted;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Starts `program` and kills it `delay` after its start (it may have ended by then).
void RunAndKill(const std::string& program, const std::string& args, const fs::path& work,
                std::chrono::microseconds delay) {
  test_support::StartedProgram started = test_support::StartProgram(program, args, work);
  usleep(static_cast<useconds_t>(delay.count()));
  started.Kill();
  started.Finish();
}

// What a kill left of the state a command was changing.
enum Left : unsigned { kTemporary, kOldState, kNewState, kLefts };
constexpr const char* kLeftNames[kLefts] = {"a temporary", "the old state", "the new state"};

// Whether a writer's temporary ("variables.bin.1234-0a1b2c3d.tmp") lies beside the state files.
bool TemporaryLeft(const fs::path& board) {
  for (const fs::directory_entry& entry : fs::directory_iterator(board)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".tmp"))
      continue;
    const std::string stem = name.substr(0, name.size() - 4);
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && base::IsTemporaryFor(name, stem.substr(0, dot)))
      return true;
  }
  return false;
}

// When one kind of command is killed. At first anywhere in a run's usual length; then, while
// it has not yet left each kind of state, around the moments where the kills that left the
// old state give way to those that left the new one, where its writers' temporaries live.
// Where no kill has yet left the new state (the machine became slower than when the span was
// measured), the span doubles, up to 16 times its first length.
class KillTiming {
 public:
  explicit KillTiming(std::chrono::microseconds span)
      : span_(span.count()), longestSpan_(span.count() * 16) {}

  std::chrono::microseconds Next(bool aroundTheCommit, std::mt19937& random) {
    long low = 0, high = span_;
    if (aroundTheCommit && earliestNew_ < 0) {
      high = span_ = std::min(span_ * 2, longestSpan_);
    } else if (aroundTheCommit) {
      const long margin = span_ / 10;
      low = std::max(0L, std::min(latestOld_, earliestNew_) - margin);
      high = std::max(latestOld_, earliestNew_) + margin;
    }
    return std::chrono::microseconds(std::uniform_int_distribution<long>(low, high)(random));
  }
  void Saw(std::chrono::microseconds delay, Left left) {
    if (left == kOldState)
      latestOld_ = std::max(latestOld_, static_cast<long>(delay.count()));
    if (left == kNewState && (earliestNew_ < 0 || delay.count() < earliestNew_))
      earliestNew_ = static_cast<long>(delay.count());
  }

 private:
  long span_, longestSpan_;
  long latestOld_ = 0, earliestNew_ = -1;
};

// How long one whole run of `program` takes here (only to spread the kills over it).
std::chrono::microseconds Span(const std::string& program, const std::string& args,
                               const fs::path& work) {
  const auto start = Clock::now();
  const test_support::ProgramRun run = test_support::RunProgram(program, args, work);
  EXPECT_EQ(run.status, 0) << args << "\n" << run.out << run.err;
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start) * 5 / 4;
}

std::optional<Bytes> FileBytes(const fs::path& path) {
  if (!fs::exists(path))
    return std::nullopt;
  const std::string text = testing::ReadText(path);
  return Bytes(text.begin(), text.end());
}

// The value write `n` stores: 4 KiB, so that a write cut short would show, beginning with `n`
// itself, so that no two writes store the same.
Bytes Value(unsigned n) {
  Bytes value;
  for (unsigned i = 0; i < 4096; ++i) {
    value.push_back(i < 4 ? static_cast<std::uint8_t>(n >> (8 * i))
                          : static_cast<std::uint8_t>((n * 7 + i * 13 + (i >> 8)) & 0xFF));
  }
  return value;
}

std::string ValueHex(unsigned n) {
  std::string hex;
  for (const std::uint8_t byte : Value(n)) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

TEST(BoardStateKill, EveryStateFileIsWhollyOldOrWhollyNewAfterEachKill) {
  const fs::path work = testing::StateTestDir();
  const fs::path board = testing::NewStateBoard(work);
  testing::PutStatePackage(work, board, "L1.05", "A.EXE");
  testing::PutStatePackage(work, board, "L1.06", "B.EXE");
  const formats::Guid guid = *formats::Guid::Parse(testing::kStateGuid);
  const std::string at = "--board " + Quoted(board) + " ";
  const auto VarSet = [&](unsigned variable, unsigned n) {
    return at + "var set V" + std::to_string(variable) + " " + testing::kStateGuid + " 7 --hex " +
           ValueHex(n);
  };
  const auto CmosWrite = [&](unsigned reg, unsigned value) {
    return at + testing::CmosWriteArgs(0x40 + reg, value & 0xFF);
  };
  const auto Flash = [&](bool a) {
    return "run " + Quoted(board) + " -- 'C:\\UTIL\\" + (a ? "A" : "B") + ".EXE' /C /X";
  };

  // Whole runs first: the images each package leaves, and how long each kind of run takes.
  constexpr unsigned kVariables = 4, kRegisters = 4;
  std::map<unsigned, Bytes> variables;  // what each variable holds now
  std::map<unsigned, std::uint8_t> cmos;
  for (unsigned v = 0; v < kVariables; ++v) {
    ASSERT_EQ(test_support::RunProgram("trevlo-kit", VarSet(v, v), work).status, 0);
    variables[v] = Value(v);
  }
  // Each span of a write that changes what is stored (one that changes nothing may write less).
  const auto varSpan = Span("trevlo-kit", VarSet(0, 1), work);
  variables[0] = Value(1);
  const auto cmosSpan = Span("trevlo-kit", CmosWrite(0, 0x5A), work);
  for (unsigned r = 0; r < kRegisters; ++r)
    cmos[r] = 0;
  cmos[0] = 0x5A;
  for (unsigned r = 1; r < kRegisters; ++r)
    ASSERT_EQ(test_support::RunProgram("trevlo-kit", CmosWrite(r, 0), work).status, 0);
  Span("trevlo-board", Flash(false), work);
  const Bytes imageB = FileBytes(board / "firmware.bin").value_or(Bytes{});
  const auto flashSpan = Span("trevlo-board", Flash(true), work);
  const Bytes imageA = FileBytes(board / "firmware.bin").value_or(Bytes{});
  ASSERT_FALSE(imageA.empty());
  ASSERT_NE(imageA, imageB);
  bool flashedA = true;
  const Bytes packageA = *FileBytes(board / "C" / "UTIL" / "A.EXE");
  const Bytes packageB = *FileBytes(board / "C" / "UTIL" / "B.EXE");

  // A variable's write, a register's, a flash, in turn: a few hundred kills spread over each
  // run, then more of a kind that has not yet left every state, up to a bound.
  enum Command : unsigned { kVarSet, kCmosWrite, kFlash, kCommands };
  constexpr const char* kCommandNames[kCommands] = {"var set", "cmos write", "a flashing run"};
  std::array<KillTiming, kCommands> timings = {KillTiming(varSpan), KillTiming(cmosSpan),
                                               KillTiming(flashSpan)};
  std::array<std::array<unsigned, kLefts>, kCommands> lefts{};
  const auto leftEveryState = [&](unsigned command) {
    return std::all_of(lefts[command].begin(), lefts[command].end(),
                       [](unsigned count) { return count > 0; });
  };
  constexpr unsigned kSpreadKills = 300, kMostKills = 900;
  std::mt19937 random(20261221);
  for (unsigned n = 100; n < 100 + kMostKills; ++n) {
    const auto command = static_cast<Command>(n % kCommands);
    const bool spread = n < 100 + kSpreadKills;
    if (!spread && leftEveryState(command)) {
      if (leftEveryState(kVarSet) && leftEveryState(kCmosWrite) && leftEveryState(kFlash))
        break;
      continue;
    }
    SCOPED_TRACE("kill " + std::to_string(n - 100) + ", " + kCommandNames[command]);
    const std::chrono::microseconds delay = timings[command].Next(!spread, random);
    std::optional<std::pair<unsigned, Bytes>> newVariable;
    std::optional<std::pair<unsigned, std::uint8_t>> newRegister;
    if (command == kVarSet) {
      const unsigned v = n % kVariables;
      newVariable = {v, Value(n)};
      RunAndKill("trevlo-kit", VarSet(v, n), work, delay);
    } else if (command == kCmosWrite) {
      const unsigned r = n % kRegisters;
      // Never the value the register holds: a write that took must show.
      const auto value =
          static_cast<std::uint8_t>(static_cast<std::uint8_t>(n) == cmos[r] ? n ^ 0x80 : n);
      newRegister = {r, value};
      RunAndKill("trevlo-kit", CmosWrite(r, value), work, delay);
    } else {
      RunAndKill("trevlo-board", Flash(!flashedA), work, delay);
    }

    bool changed = false;
    const bool temporary = TemporaryLeft(board);
    const auto reopened = instance::VirtualBoard::Open(board, BoardAccess::kRead);
    ASSERT_TRUE(reopened) << reopened.error();
    const auto& opened = *reopened;
    for (unsigned v = 0; v < kVariables; ++v) {
      const fw::StoredVariable* now = opened->firmware().variables().Find(
          fw::WidenName(std::string("V").append(std::to_string(v))), guid);
      ASSERT_NE(now, nullptr) << "V" << v;
      if (newVariable && newVariable->first == v && now->data == newVariable->second)
        variables[v] = now->data, changed = true;
      EXPECT_EQ(now->data, variables[v]) << "V" << v << " is neither its old nor its new value";
    }
    const devices::CmosRtc::Contents& contents = opened->machine().cmos.contents();
    for (unsigned r = 0; r < kRegisters; ++r) {
      if (newRegister && newRegister->first == r && contents[0x40 + r] == newRegister->second)
        cmos[r] = newRegister->second, changed = true;
      EXPECT_EQ(contents[0x40 + r], cmos[r]) << "register " << 0x40 + r;
    }
    const Bytes image = FileBytes(board / "firmware.bin").value_or(Bytes{});
    if (command == kFlash && image == (flashedA ? imageB : imageA))
      flashedA = !flashedA, changed = true;
    EXPECT_EQ(image, flashedA ? imageA : imageB) << "firmware.bin is neither image";
    // The tool's copy of itself in the drive's root, when it is there, is one package or the
    // other, whole (a kill between its steps may leave the earlier copy under another name).
    if (const auto copy = FileBytes(board / "C" / "TREVLOFL.EXE")) {
      EXPECT_TRUE(*copy == packageA || *copy == packageB)
          << "C:\\TREVLOFL.EXE holds " << copy->size() << " bytes of neither package";
    }
    // A stored request names a whole copy: the copy is in place before the request is stored.
    // A request an earlier killed run left may meet the next run's replacement of the copy cut
    // off between the earlier copy stepping aside and the new one moving in: the earlier copy
    // is then whole under a \TRVLnnnn.OLD name.
    if (opened->firmware().variables().Find(fw::WidenName(formats::FlashRequest::kVariableName),
                                            formats::FlashRequest::kVendorGuid) != nullptr) {
      const auto whole = [&](const fs::path& path) {
        const auto copy = FileBytes(path);
        return copy && (*copy == packageA || *copy == packageB);
      };
      bool steppedAside = false;
      for (const fs::directory_entry& entry : fs::directory_iterator(board / "C")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("TRVL") && name.ends_with(".OLD") && whole(entry.path()))
          steppedAside = true;
      }
      EXPECT_TRUE(whole(board / "C" / "TREVLOFL.EXE") || steppedAside)
          << "a request names a copy that is not whole";
    }
    // Partial copies do not pile up: each run removes those that are provably its own (short
    // of its package and its first bytes), so at most one of each package's stays.
    std::size_t partials = 0;
    for (const auto& entry : fs::directory_iterator(board / "C")) {
      if (entry.path().extension() != ".$$$")
        continue;
      const Bytes partial = *FileBytes(entry.path());
      for (const Bytes* package : {&packageA, &packageB})
        partials += partial.size() < package->size() &&
                    std::equal(partial.begin(), partial.end(), package->begin());
    }
    EXPECT_LE(partials, 2u) << "partial copies pile up";
    if (::testing::Test::HasFailure())
      break;
    const Left left = temporary ? kTemporary : changed ? kNewState : kOldState;
    ++lefts[command][left];
    timings[command].Saw(delay, left);
  }
  for (unsigned command = 0; command < kCommands; ++command) {
    std::printf("%-15s killed:", kCommandNames[command]);
    for (unsigned left = 0; left < kLefts; ++left)
      std::printf(" %u left %s%s", lefts[command][left], kLeftNames[left],
                  left + 1 < kLefts ? "," : "\n");
    for (unsigned left = 0; left < kLefts; ++left) {
      EXPECT_GT(lefts[command][left], 0u)
          << "no kill of " << kCommandNames[command] << " left " << kLeftNames[left];
    }
  }
}

TEST(BoardStateKill, NewKilledPartWayLeavesTheWholeInstanceOrNone) {
  const fs::path work = testing::StateTestDir();
  // A board file with a drive C to copy, so that there is something to cut short.
  fs::create_directories(work / "drive" / "UTIL");
  for (int i = 0; i < 40; ++i)
    testing::WriteText(
        work / "drive" / "UTIL" / std::string("F").append(std::to_string(i)).append(".TXT"),
        std::string(16384, static_cast<char>('a' + i % 26)));
  testing::WriteText(work / "board-file.toml",
                     testing::StateBoardToml() + "[dos]\ndrive_c = \"drive\"\n");
  const fs::path board = work / "board";
  const std::string args = "new " + Quoted(board) + " --from " + Quoted(work / "board-file.toml");
  const auto span = Span("trevlo-board", args, work);
  // A folder it was building the instance in (".board.new-1234-0a1b2c3d") stands for the
  // temporary, no board for the old state, the whole board for the new one.
  const auto stagingLeft = [&] {
    bool found = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
      if (entry.path().filename().string().starts_with(".board.new-"))
        found = true, fs::remove_all(entry.path());
    }
    return found;
  };
  KillTiming timing(span);
  std::array<unsigned, kLefts> lefts{};
  constexpr int kSpreadKills = 60, kMostKills = 400;
  std::mt19937 random(1221);
  for (int round = 0; round < kMostKills; ++round) {
    const bool spread = round < kSpreadKills;
    if (!spread && std::all_of(lefts.begin(), lefts.end(), [](unsigned n) { return n > 0; }))
      break;
    SCOPED_TRACE("kill " + std::to_string(round));
    fs::remove_all(board);
    const std::chrono::microseconds delay = timing.Next(!spread, random);
    RunAndKill("trevlo-board", args, work, delay);
    const bool staging = stagingLeft();
    const bool made = fs::exists(board);
    if (made) {
      const auto opened = instance::VirtualBoard::Open(board, BoardAccess::kRead);
      EXPECT_TRUE(opened) << opened.error();
      EXPECT_EQ(testing::ReadText(board / "C" / "UTIL" / "F39.TXT"), std::string(16384, 'n'));
    } else {
      const test_support::ProgramRun again = test_support::RunProgram("trevlo-board", args, work);
      EXPECT_EQ(again.status, 0) << again.err;
    }
    if (::testing::Test::HasFailure())
      break;
    const Left left = staging ? kTemporary : made ? kNewState : kOldState;
    ++lefts[left];
    timing.Saw(delay, left);
  }
  for (unsigned left = 0; left < kLefts; ++left) {
    std::printf("new killed: %u left %s\n", lefts[left], kLeftNames[left]);
    EXPECT_GT(lefts[left], 0u) << "no kill of trevlo-board new left " << kLeftNames[left];
  }
}

}  // namespace
}  // namespace trevlo::board
