// A copying run of the tool on a virtual board with a 32 MiB package in C:\UTIL, beside cp
// copying the same file; and the heap the run takes at its peak, for a small and a large
// package (the copy buffer and the scan buffer are fixed, so the figures should match).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/instance/virtual_board.h"
#include "firmware/platform_identity.h"
#include "formats/identity_record.h"
#include "formats/little_endian.h"
#include "formats/place_offset.h"
#include "support/package_bytes.h"
#include "tool/tool_entry.h"

// The heap in use and its peak since the last reset, counted at every allocation through
// operator new in this program.
namespace {
std::atomic<std::size_t> heapInUse{0};
std::atomic<std::size_t> heapPeak{0};
}  // namespace

void* operator new(std::size_t size) {
  // Each block carries its size in front, so that delete can take it off again.
  auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (block == nullptr)
    throw std::bad_alloc();
  *block = size;
  const std::size_t now = heapInUse += size;
  std::size_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return reinterpret_cast<std::max_align_t*>(block) + 1;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* pointer) noexcept {
  if (pointer == nullptr)
    return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<std::max_align_t*>(pointer) - 1);
  heapInUse -= *block;
  std::free(block);
}
void operator delete[](void* pointer) noexcept {
  operator delete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  operator delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  operator delete(pointer);
}

namespace trevlo::tool {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kProgramSize = 512u << 10;

// A board directory of one of the maker's boards with a package of `size` bytes at
// C:\UTIL\TOOL.EXE: program image, Place_Offset record, random bytes as compressed firmware
// looks, the identity record 64 KiB before the end.
class BoardWithPackage {
 public:
  explicit BoardWithPackage(std::size_t size)
      : dir_(fs::temp_directory_path() /
             ("trevlo-run-bench-" + std::to_string(::getpid()) + "-" + std::to_string(size))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "C" / "UTIL");
    std::ostringstream toml;
    toml << "[memory]\nram_mib = 16\n"
         << "[[pci.function]]\nbdf = \"00:00.0\"\nvendor = 0x1022\ndevice = 0x1450\n"
         << "subsystem_vendor = " << firmware::PlatformIdentity::BoardVendorId << "\n"
         << "[identity]\naddress = 0xF0000\nmodel = \"TR-B450 PRO\"\nmajor = 1\nminor = 0\n"
         << "min_major = 1\nmin_minor = 0\n"
         << "[acpi]\ngenerate = true\nsmi_command_port = 0xB2\n[smm]\nhandler = true\n";
    std::ofstream(dir_ / "board.toml") << toml.str();

    const std::vector<std::uint8_t> bytes = test_support::RandomPackage(
        size, kProgramSize, test_support::IdentityRecordFor("TR-B450 PRO", 1, 5));
    std::ofstream(package(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
  }
  ~BoardWithPackage() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  const fs::path& dir() const { return dir_; }
  fs::path package() const { return dir_ / "C" / "UTIL" / "TOOL.EXE"; }

 private:
  fs::path dir_;
};

const BoardWithPackage& Board(std::size_t mib) {
  static const BoardWithPackage small(2u << 20);
  static const BoardWithPackage large(32u << 20);
  return mib == 2 ? small : large;
}

// One run with /C; the board is opened outside the timed part.
void BM_CopyingRun(benchmark::State& state) {
  const std::size_t mib = static_cast<std::size_t>(state.range(0));
  const BoardWithPackage& board = Board(mib);
  const std::vector<std::string> commandLine = {"C:\\UTIL\\TOOL.EXE", "/C"};
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto opened = board::instance::VirtualBoard::Open(board.dir());
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      return;
    }
    auto& virtualBoard = *opened;
    const std::size_t before = heapInUse;
    heapPeak = before;
    state.ResumeTiming();
    const ToolOutcome outcome = RunTool(virtualBoard->platform(), commandLine);
    state.PauseTiming();
    peak = std::max(peak, heapPeak - before);
    if (!outcome.restarted)
      state.SkipWithError("the run did not end in the restart");
    virtualBoard.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(mib << 20));
  state.counters["peak_heap_KiB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_CopyingRun)->Arg(2)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// cp copying the same 32 MiB file to the drive's root, through the shell as a user would.
void BM_CpSameFile(benchmark::State& state) {
  const BoardWithPackage& board = Board(32);
  const std::string command = "cp '" + board.package().string() + "' '" +
                              (board.dir() / "C" / "CP-COPY.EXE").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cp failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(32u << 20));
}
BENCHMARK(BM_CpSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace trevlo::tool
