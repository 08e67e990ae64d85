// Many commands on one board at once, as scripts run them: writers of variables and CMOS
// registers beside readers of the store. Every write reported as done is there afterwards, none
// reported as failed is, and no reader ever meets a broken store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "board/instance/virtual_board.h"
#include "board_state_runs.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;
using test_support::StartedProgram;
using test_support::StartProgram;
using ::testing::HasSubstr;
using testing::Quoted;

// Hex text of `count` bytes that differ from writer to writer ("0a 1b ...").
std::string HexValue(unsigned writer, std::size_t count) {
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x ", static_cast<unsigned>((writer * 37 + i * 11) & 0xFF));
    hex += pair;
  }
  hex.pop_back();
  return hex;
}

std::vector<std::uint8_t> Bytes(unsigned writer, std::size_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < count; ++i)
    bytes.push_back(static_cast<std::uint8_t>((writer * 37 + i * 11) & 0xFF));
  return bytes;
}

TEST(BoardStateConcurrency, WritersAndReadersSideBySideLoseNothingAndSeeNoBrokenStore) {
  const fs::path work = testing::StateTestDir();
  const fs::path board = testing::NewStateBoard(work);
  constexpr unsigned kRounds = 3;
  constexpr unsigned kVariableWriters = 16;  // each round
  constexpr unsigned kCmosWriters = 8;
  constexpr unsigned kReaders = 12;
  constexpr std::size_t kValueSize = 512;

  struct Write {
    std::string variable;  // empty: a CMOS write
    unsigned writer = 0;
    std::uint8_t reg = 0;
    std::uint8_t value = 0;
    StartedProgram program;
  };
  std::map<std::string, bool> variablesDone;  // name -> reported done
  std::map<std::uint8_t, std::pair<std::uint8_t, bool>> cmosDone;
  std::map<std::string, std::vector<std::uint8_t>> expected;
  const std::string at = "--board " + Quoted(board) + " ";
  // Flashing runs of the tool among them: each copies itself to the drive's root, stores its
  // request and has the firmware flash it.
  testing::PutStatePackage(work, board, "L1.05", "A.EXE");
  bool flashed = false;

  for (unsigned round = 0; round < kRounds; ++round) {
    std::vector<Write> writes;
    std::vector<StartedProgram> readers;
    std::vector<StartedProgram> flashes;
    for (unsigned i = 0; i < kVariableWriters + kCmosWriters || readers.size() < kReaders; ++i) {
      if (i < kVariableWriters) {
        const unsigned writer = round * 100 + i;
        const std::string name = std::string("W").append(std::to_string(writer));
        expected[name] = Bytes(writer, kValueSize);
        writes.push_back({name, writer, 0, 0,
                          StartProgram("trevlo-kit",
                                       at + "var set " + name + " " + testing::kStateGuid +
                                           " 7 --hex '" + HexValue(writer, kValueSize) + "'",
                                       work)});
      } else if (i < kVariableWriters + kCmosWriters) {
        const auto reg =
            static_cast<std::uint8_t>(0x40 + round * kCmosWriters + i - kVariableWriters);
        const auto value = static_cast<std::uint8_t>(0xA0 + i);
        writes.push_back(
            {"", 0, reg, value,
             StartProgram("trevlo-kit", at + testing::CmosWriteArgs(reg, value), work)});
      }
      if (i == 4 || i == 12) {
        flashes.push_back(StartProgram(
            "trevlo-board", "run " + Quoted(board) + " --json -- 'C:\\UTIL\\A.EXE' /C /X", work));
      }
      // Readers between the writers: of the whole store, and of one variable. The store's
      // reader must read, however long a loaded machine keeps the writers: it waits for the
      // board far longer than the others.
      if (readers.size() < kReaders && i % 2 == 0) {
        readers.push_back(readers.size() % 2 == 0
                              ? StartProgram("trevlo-board", "vars " + Quoted(board), work,
                                             {"TREVLO_BOARD_WAIT=240"})
                              : StartProgram("trevlo-kit",
                                             at + "var get W" + std::to_string(round * 100) + " " +
                                                 testing::kStateGuid,
                                             work));
      }
    }
    for (Write& w : writes) {
      const ProgramRun run = w.program.Finish();
      if (run.status != 0)  // the only failure there may be: the board stayed busy
        EXPECT_THAT(run.err, HasSubstr("is in use by process")) << run.err;
      else
        EXPECT_EQ(run.err, "");
      if (w.variable.empty())
        cmosDone[w.reg] = {w.value, run.status == 0};
      else
        variablesDone[w.variable] = run.status == 0;
    }
    for (StartedProgram& f : flashes) {
      const ProgramRun run = f.Finish();
      if (run.status != 0) {
        EXPECT_THAT(run.err, HasSubstr("is in use by process")) << run.out << run.err;
        continue;
      }
      EXPECT_THAT(run.err, HasSubstr("Set Varible Successfully !!\n")) << run.err;
      EXPECT_THAT(run.out, HasSubstr("\"outcome\":\"flashed\"")) << run.out;
      flashed = true;
    }
    for (std::size_t r = 0; r < readers.size(); ++r) {
      const ProgramRun run = readers[r].Finish();
      // A store never fails to read; only a variable not yet written may be missing.
      EXPECT_THAT(run.err, ::testing::Not(HasSubstr("variables.bin"))) << run.err;
      EXPECT_THAT(run.err, ::testing::Not(HasSubstr("board error"))) << run.err;
      if (r % 2 == 0) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr(" variable(s), ")) << run.out;
      } else if (run.status != 0) {
        EXPECT_THAT(run.err, HasSubstr("no such variable")) << run.err;
      }
    }
  }

  const auto reopened = instance::VirtualBoard::Open(board, BoardAccess::kRead);
  ASSERT_TRUE(reopened) << reopened.error();
  const auto& opened = *reopened;
  const fw::VariableStore& store = opened->firmware().variables();
  const formats::Guid guid = *formats::Guid::Parse(testing::kStateGuid);
  for (const auto& [name, done] : variablesDone) {
    const fw::StoredVariable* v = store.Find(fw::WidenName(name), guid);
    if (done) {
      ASSERT_NE(v, nullptr) << name << " was reported as set";
      EXPECT_EQ(v->data, expected[name]) << name;
    } else {
      EXPECT_EQ(v, nullptr) << name << " was reported as failed";
    }
  }
  if (flashed) {
    EXPECT_EQ(testing::ReadText(board / "C" / "TREVLOFL.EXE"),
              testing::ReadText(board / "C" / "UTIL" / "A.EXE"));
    EXPECT_EQ(testing::Fact(*opened, "version"), "L1.05");
  }
  const devices::CmosRtc::Contents& cmos = opened->machine().cmos.contents();
  for (const auto& [reg, write] : cmosDone) {
    if (write.second)
      EXPECT_EQ(cmos[reg], write.first) << "register " << int(reg) << " was reported as written";
    else
      EXPECT_NE(cmos[reg], write.first) << "register " << int(reg) << " was reported as failed";
  }
}

}  // namespace
}  // namespace trevlo::board
