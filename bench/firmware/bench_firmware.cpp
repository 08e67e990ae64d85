// Whole firmware-side operations on the example board: from an unbuilt board to a finished
// PlatformIdentity (board check and record search), PlatformIdentity alone, and the
// AcpiTables search and walk. Each also reports the hardware accesses it made, counted
// from the board's trace in one extra untimed run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "board/board.h"
#include "firmware/acpi_tables.h"
#include "firmware/platform_identity.h"
#include "hw/hardware_access.h"

namespace {

using trevlo::board::Board;
using trevlo::firmware::AcpiTables;
using trevlo::firmware::PlatformIdentity;
using trevlo::hw::HardwareAccess;

const std::string kBoardDir = std::string(TREVLO_SOURCE_DIR) + "/examples/boards";

const std::string& ExampleToml() {
  static const std::string toml = [] {
    std::ifstream in(kBoardDir + "/example.toml");
    if (!in) {
      throw std::runtime_error("cannot read " + kBoardDir + "/example.toml");
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  return toml;
}

std::unique_ptr<Board> ExampleBoard() {
  auto board = Board::FromToml(ExampleToml(), kBoardDir);
  if (!board) {
    throw std::runtime_error("example board refused: " + board.error());
  }
  return std::move(*board);
}

// A trace sink that only counts the lines written to it: one per hardware access.
class LineCounter : public std::streambuf {
 public:
  std::uint64_t lines = 0;

 protected:
  int_type overflow(int_type c) override {
    if (c == '\n') {
      ++lines;
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) {
      lines += s[i] == '\n' ? 1 : 0;
    }
    return n;
  }
};

// The accesses `work` makes on `board`.
template <typename Work>
double CountAccesses(Board& board, Work work) {
  LineCounter counter;
  std::ostream trace(&counter);
  board.SetTrace(&trace);
  work();
  board.SetTrace(nullptr);
  return static_cast<double>(counter.lines);
}

// The timed loops keep each object alive through DoNotOptimize of its address; the figures
// reported come from the counting run.
void BM_BoardToPlatformIdentity(benchmark::State& state) {
  ExampleToml();  // read before timing: the loop measures the board, not the first file read
  for (auto _ : state) {
    std::unique_ptr<Board> board = ExampleBoard();
    HardwareAccess hardware(board->platform());
    PlatformIdentity identity(hardware);
    benchmark::DoNotOptimize(&identity);
  }
  std::unique_ptr<Board> board = ExampleBoard();
  bool matches = false;
  state.counters["accesses"] = CountAccesses(*board, [&] {
    HardwareAccess hardware(board->platform());
    PlatformIdentity identity(hardware);
    matches = identity.boardMatches;
  });
  state.counters["boardMatches"] = matches ? 1 : 0;
}
BENCHMARK(BM_BoardToPlatformIdentity)->Unit(benchmark::kMillisecond);

void BM_PlatformIdentity(benchmark::State& state) {
  std::unique_ptr<Board> board = ExampleBoard();
  HardwareAccess hardware(board->platform());
  for (auto _ : state) {
    PlatformIdentity identity(hardware);
    benchmark::DoNotOptimize(&identity);
  }
  bool found = false;
  state.counters["accesses"] = CountAccesses(*board, [&] {
    PlatformIdentity identity(hardware);
    found = identity.recordFound;
  });
  state.counters["recordFound"] = found ? 1 : 0;
}
BENCHMARK(BM_PlatformIdentity)->Unit(benchmark::kMillisecond);

void BM_AcpiTables(benchmark::State& state) {
  std::unique_ptr<Board> board = ExampleBoard();
  HardwareAccess hardware(board->platform());
  for (auto _ : state) {
    AcpiTables tables(hardware);
    benchmark::DoNotOptimize(&tables);
  }
  int entries = 0;
  state.counters["accesses"] = CountAccesses(*board, [&] {
    AcpiTables tables(hardware);
    entries = tables.Count();
  });
  state.counters["entries"] = entries;
}
BENCHMARK(BM_AcpiTables)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
