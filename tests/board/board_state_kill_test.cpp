// Commands killed at random moments, as a power cut or a user's kill -9 ends them: var set,
// cmos write and a flashing trevlo-board run on one board, a few hundred kills in all. After
// each the board opens, and every variable, the CMOS and the firmware image are wholly what
// they were or wholly what the command was writing. And trevlo-board new killed part-way
// leaves no half instance: the board is there whole, or not at all and can be made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "board/instance/virtual_board.h"
#include "board_state_runs.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;
using testing::Quoted;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Starts `program` and kills it after a random part of `span` (a run's usual length), so that
// the kill lands anywhere from its start to past its end. Whether it was killed before it ended.
bool RunAndKill(const std::string& program, const std::string& args, const fs::path& work,
                std::chrono::microseconds span, std::mt19937& random) {
  test_support::StartedProgram started = test_support::StartProgram(program, args, work);
  std::uniform_int_distribution<long> delay(0, span.count());
  usleep(static_cast<useconds_t>(delay(random)));
  started.Kill();
  bool killed = false;
  started.Finish(&killed);
  return killed;
}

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

// The value write `n` stores: 4 KiB, so that a write cut short would show.
std::string ValueHex(unsigned n) {
  std::string hex;
  for (unsigned i = 0; i < 4096; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x", (n * 7 + i * 13 + (i >> 8)) & 0xFF);
    hex += pair;
  }
  return hex;
}

Bytes Value(unsigned n) {
  Bytes value;
  for (unsigned i = 0; i < 4096; ++i)
    value.push_back(static_cast<std::uint8_t>((n * 7 + i * 13 + (i >> 8)) & 0xFF));
  return value;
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
  const auto varSpan = Span("trevlo-kit", VarSet(0, 0), work);
  const auto cmosSpan = Span("trevlo-kit", CmosWrite(0, 0), work);
  for (unsigned r = 0; r < kRegisters; ++r)
    cmos[r] = 0;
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

  std::mt19937 random(20261221);
  unsigned killed = 0, kills = 0;
  for (unsigned n = 100; n < 400; ++n) {
    SCOPED_TRACE("kill " + std::to_string(n - 100));
    // A variable's write, a register's, a flash, in turn.
    const unsigned kind = n % 3;
    std::optional<std::pair<unsigned, Bytes>> newVariable;
    std::optional<std::pair<unsigned, std::uint8_t>> newRegister;
    bool flashing = false;
    ++kills;
    if (kind == 0) {
      const unsigned v = n % kVariables;
      newVariable = {v, Value(n)};
      killed += RunAndKill("trevlo-kit", VarSet(v, n), work, varSpan, random);
    } else if (kind == 1) {
      const unsigned r = n % kRegisters;
      newRegister = {r, static_cast<std::uint8_t>(n)};
      killed += RunAndKill("trevlo-kit", CmosWrite(r, n), work, cmosSpan, random);
    } else {
      flashing = true;
      killed += RunAndKill("trevlo-board", Flash(!flashedA), work, flashSpan, random);
    }

    std::string error;
    const auto opened = instance::VirtualBoard::Open(board, error, BoardAccess::kRead);
    ASSERT_NE(opened, nullptr) << error;
    for (unsigned v = 0; v < kVariables; ++v) {
      const fw::StoredVariable* now = opened->firmware().variables().Find(
          fw::WidenName(std::string("V").append(std::to_string(v))), guid);
      ASSERT_NE(now, nullptr) << "V" << v;
      if (newVariable && newVariable->first == v && now->data == newVariable->second)
        variables[v] = now->data;
      EXPECT_EQ(now->data, variables[v]) << "V" << v << " is neither its old nor its new value";
    }
    const devices::CmosRtc::Contents& contents = opened->machine().cmos.contents();
    for (unsigned r = 0; r < kRegisters; ++r) {
      if (newRegister && newRegister->first == r && contents[0x40 + r] == newRegister->second)
        cmos[r] = newRegister->second;
      EXPECT_EQ(contents[0x40 + r], cmos[r]) << "register " << 0x40 + r;
    }
    const Bytes image = FileBytes(board / "firmware.bin").value_or(Bytes{});
    if (flashing && image == (flashedA ? imageB : imageA))
      flashedA = !flashedA;
    EXPECT_EQ(image, flashedA ? imageA : imageB) << "firmware.bin is neither image";
    // The tool's copy of itself in the drive's root, when it is there, is one package or the
    // other, whole (a kill between its steps may leave the earlier copy under another name).
    if (const auto copy = FileBytes(board / "C" / "TREVLOFL.EXE")) {
      EXPECT_TRUE(*copy == packageA || *copy == packageB)
          << "C:\\TREVLOFL.EXE holds " << copy->size() << " bytes of neither package";
    }
    if (::testing::Test::HasFailure())
      break;
  }
  std::printf("%u of %u runs killed before they ended\n", killed, kills);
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
  std::mt19937 random(1221);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round));
    fs::remove_all(board);
    RunAndKill("trevlo-board", args, work, span, random);
    if (fs::exists(board)) {
      std::string error;
      EXPECT_NE(instance::VirtualBoard::Open(board, error, BoardAccess::kRead), nullptr) << error;
      EXPECT_EQ(testing::ReadText(board / "C" / "UTIL" / "F39.TXT"), std::string(16384, 'n'));
    } else {
      const test_support::ProgramRun again = test_support::RunProgram("trevlo-board", args, work);
      EXPECT_EQ(again.status, 0) << again.err;
    }
    if (::testing::Test::HasFailure())
      break;
  }
}

}  // namespace
}  // namespace trevlo::board
