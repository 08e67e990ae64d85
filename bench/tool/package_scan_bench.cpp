// The tool's two package scans over a 32 MiB package whose identity record lies near its end,
// beside a plain sequential read of the same file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

#include "base/stdio_file.h"
#include "formats/capsule_header.h"
#include "formats/identity_record.h"
#include "formats/little_endian.h"
#include "formats/place_offset.h"
#include "support/package_bytes.h"
#include "tool/package_image_check.h"
#include "tool/place_offset_search.h"
#include "tool/signature_scan.h"

namespace trevlo::tool {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPackageSize = 32u << 20;
constexpr std::size_t kProgramSize = 512u << 10;

// Program image, Place_Offset record, capsule of random bytes (as compressed firmware looks,
// a '$' every 256 bytes or so) with the identity record 64 KiB before its end, and the trailer.
class PackageFile {
 public:
  PackageFile()
      : path_(fs::temp_directory_path() / ("trevlo-bench-" + std::to_string(::getpid()) + ".pkg")) {
    const std::vector<std::uint8_t> bytes = test_support::RandomPackage(
        kPackageSize, kProgramSize, test_support::IdentityRecordFor("TR-B450 PRO", 2, 5));
    auto file = base::StdioFile::Open(path_, "wb");
    if (file == nullptr || file->Write(bytes) != bytes.size() || !file->Close())
      path_.clear();
  }
  ~PackageFile() {
    if (!path_.empty())
      fs::remove(path_);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const PackageFile& Package() {
  static const PackageFile package;
  return package;
}

// Every benchmark makes the package before its timed loop, so that no repetition pays for it.
bool PackageMade(benchmark::State& state) {
  if (Package().path().empty()) {
    state.SkipWithError("cannot create the package file");
    return false;
  }
  return true;
}

std::unique_ptr<base::StdioFile> OpenPackage(benchmark::State& state) {
  auto file = base::StdioFile::Open(Package().path(), "rb");
  if (file == nullptr)
    state.SkipWithError("cannot create the package file");
  return file;
}

// Runs `pass` once an iteration on the package opened afresh, as each run of the tool opens
// it.
template <typename Pass>
void OnEachOpening(benchmark::State& state, Pass pass) {
  if (!PackageMade(state))
    return;
  for (auto _ : state) {
    auto file = OpenPackage(state);
    if (file == nullptr)
      return;
    pass(*file);
  }
}

void BM_PlainSequentialRead(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(SignatureScan::kDefaultBufferSize);
  OnEachOpening(state, [&](base::StdioFile& file) {
    std::size_t total = 0;
    for (std::size_t n; (n = file.Read(buffer)) != 0;)
      total += n;
    benchmark::DoNotOptimize(total);
  });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPackageSize));
}
BENCHMARK(BM_PlainSequentialRead)->Unit(benchmark::kMillisecond);

void BM_CheckPackageImage(benchmark::State& state) {
  const base::DynString model("TR-B450 PRO");
  OnEachOpening(state, [&](base::StdioFile& file) {
    std::ostringstream out;
    if (CheckPackageImage(file, 1, 0, model, out) != kPackageImageFits)
      state.SkipWithError("the identity record was not found");
  });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPackageSize));
}
BENCHMARK(BM_CheckPackageImage)->Unit(benchmark::kMillisecond);

void BM_FindPlaceOffset(benchmark::State& state) {
  OnEachOpening(state, [&](base::StdioFile& file) {
    formats::PlaceOffset record;
    if (!FindPlaceOffset(file, record))
      state.SkipWithError("the Place_Offset record was not found");
  });
}
BENCHMARK(BM_FindPlaceOffset)->Unit(benchmark::kMillisecond);

// The scan's worst case: a signature that is not there, so every byte is examined.
void BM_ScanWithoutMatch(benchmark::State& state) {
  OnEachOpening(state, [&](base::StdioFile& file) {
    std::array<std::uint8_t, 64> block{};
    if (FindSignature(file, kProgramSize, "$ABSENT$", block).found)
      state.SkipWithError("found an absent signature");
  });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPackageSize));
}
BENCHMARK(BM_ScanWithoutMatch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trevlo::tool

BENCHMARK_MAIN();
