// Cost of reading PCI configuration dumps as a board loads them: parsing a dump of N
// functions and building a board from it grow linearly with N.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "board/board.h"
#include "board/description/lspci_dump.h"

namespace {

// A dump of `count` functions in descending address order, one row each.
std::string Dump(unsigned count) {
  std::string text;
  for (unsigned packed = count; packed-- > 0;) {
    char lines[96];
    std::snprintf(lines, sizeof lines, "%02x:%02x.%x Device\n00: 86 80 %02x %02x\n", packed >> 8,
                  (packed >> 3) & 0x1F, packed & 7, packed & 0xFF, packed >> 8);
    text += lines;
  }
  return text;
}

void BM_ParseLspciDump(benchmark::State& state) {
  const std::string text = Dump(static_cast<unsigned>(state.range(0)));
  std::string error;
  for (auto _ : state) {
    auto functions = trevlo::board::description::ParseLspciDump(text, error);
    if (!functions) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(functions->data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseLspciDump)->Arg(1024)->Arg(8192)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_BoardFromDump(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("trevlo-bench-dump-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "dump.txt") << Dump(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    auto board = trevlo::board::Board::FromToml("[pci]\ndumps = [\"dump.txt\"]\n", dir);
    if (!board) {
      state.SkipWithError(board.error().c_str());
      break;
    }
  }
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BoardFromDump)->Arg(1024)->Arg(8192)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
