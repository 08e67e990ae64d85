// Cost of the hardware access path on the virtual board: single port and memory reads
// through the seam beside the floor of a virtual call reading a plain array, and whole
// operations (a function-0 scan of every bus, a firmware-area search).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "array_source.h"
#include "board/board.h"
#include "hw/hardware_access.h"
#include "support/host_bridge_boards.h"

namespace {

using trevlo::board::Board;
using trevlo::hw::HardwareAccess;

// 64 MiB and the Intel bridge, with an ISA bridge beside it.
const std::string kBenchBoard =
    "[memory]\nram_mib = 64\n" + std::string(trevlo::test_support::kIntelHostBridgeBoard) + R"(
[[pci.function]]
bdf = "00:1f.0"
vendor = 0x8086
device = 0x2918
class = 0x060100
)";

struct BenchBoardSet {
  std::unique_ptr<Board> board;
  std::unique_ptr<HardwareAccess> access;

  BenchBoardSet() {
    auto built = Board::FromToml(kBenchBoard, ".");
    if (!built)
      throw std::runtime_error(built.error());
    board = std::move(*built);
    access = std::make_unique<HardwareAccess>(board->platform());
  }
};

BenchBoardSet& Set() {
  static BenchBoardSet set;
  return set;
}

void BM_VirtualArrayRead(benchmark::State& state) {
  std::unique_ptr<trevlo::bench::ByteSource> source =
      std::make_unique<trevlo::bench::ArraySource>();
  trevlo::bench::ByteSource* reader = source.get();
  benchmark::DoNotOptimize(reader);  // keep the call virtual
  std::uint32_t address = 0x200000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader->Read8(address));
    ++address;
  }
}
BENCHMARK(BM_VirtualArrayRead);

void BM_PortRead(benchmark::State& state) {
  HardwareAccess& access = *Set().access;
  for (auto _ : state)
    benchmark::DoNotOptimize(access.InByte(0x61));
}
BENCHMARK(BM_PortRead);

void BM_MemoryRead(benchmark::State& state) {
  HardwareAccess& access = *Set().access;
  std::uint32_t address = 0x200000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(access.MemReadByte(address));
    address = 0x200000 + ((address + 1) & 0xFFFF);
  }
}
BENCHMARK(BM_MemoryRead);

// The same reads after a trace was set and cleared again: what tracing off costs.
void BM_MemoryReadAfterTraceOff(benchmark::State& state) {
  std::ostringstream sink;
  Set().board->SetTrace(&sink);
  Set().board->SetTrace(nullptr);
  HardwareAccess& access = *Set().access;
  std::uint32_t address = 0x200000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(access.MemReadByte(address));
    address = 0x200000 + ((address + 1) & 0xFFFF);
  }
}
BENCHMARK(BM_MemoryReadAfterTraceOff);

// For scale: the same read with every access written to a trace.
void BM_MemoryReadTraced(benchmark::State& state) {
  std::ostringstream sink;
  Set().board->SetTrace(&sink);
  HardwareAccess& access = *Set().access;
  std::uint32_t address = 0x200000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(access.MemReadByte(address));
    address = 0x200000 + ((address + 1) & 0xFFFF);
    if ((address & 0xFFFF) == 0)
      sink.str("");
  }
  Set().board->SetTrace(nullptr);
}
BENCHMARK(BM_MemoryReadTraced);

// PciFindDevice for an identifier no function has: function 0 of 256 x 32 devices.
void BM_FunctionZeroScan(benchmark::State& state) {
  HardwareAccess& access = *Set().access;
  for (auto _ : state) {
    benchmark::DoNotOptimize(access.PciFindDevice(trevlo::hw::PciId{0xDEADBEEF}));
  }
}
BENCHMARK(BM_FunctionZeroScan)->Unit(benchmark::kMicrosecond);

// A byte-step search of the firmware area for a pattern that is not there.
void BM_FirmwareAreaSearch(benchmark::State& state) {
  HardwareAccess& access = *Set().access;
  for (auto _ : state) {
    benchmark::DoNotOptimize(access.MemSearch(0xE0000, 0x20000, "$NOWHERE"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 0x20000);
}
BENCHMARK(BM_FirmwareAreaSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
