// Whole programs, each beside the same work done by standard tools, in alternating pairs:
//
//   ToolPart        the tool's run on a board whose variable store is write-protected (so the
//                   run copies itself and stops before the restart) beside cp of the package
//                   with the copy flushed, as the tool flushes its copy;
//   FlashRun/N      the whole flash run of an N MiB package (copy, restart, the firmware's
//                   checks and flash) beside cp of the package with the copy flushed,
//                   sha256sum, and dd writing the image and flushing it;
//   OpenInfo        `trevlo-board info` on a board flashed with 64 MiB beside an unflashed one;
//   OpenUsage       `trevlo-board run DIR -- X /?` on the same two boards;
//   RamImage/AT     `trevlo-board info` on a 512 MiB board with a 256 MiB image in RAM at AT
//                   (on a page boundary, and off one) beside the same board without images
//                   (the peak memory of `trevlo-board new` and `trevlo-kit capture` of those
//                   boards, run while they are made, is shown with the others);
//   FixedCost       `trevlo-board run DIR -- X /?` beside `trevlo-board --help`, CPU time;
//   Start           `trevlo-kit --help` beside a C++ hello world, CPU time;
//   PackBuild       `trevlo-pack build` of a 64 MiB image beside cat of the tool and the image
//                   and `openssl dgst -sha256` of the result;
//   PackSign        `trevlo-pack build --sign` beside the same with `openssl dgst -sign`;
//   InspectVerify   `trevlo-pack inspect --verify` of the signed package beside
//                   `openssl dgst -sha256 -verify` of it.
//
// Every board, image and package is made before anything is timed. The summary at the end
// gives each pair's medians and ratio against its limit, the flash run's cost per MiB between
// 1, 32 and 64 MiB (linear growth gives the same figure twice), and the peak resident memory
// of every program run.
//
// Beside each flash run's pair the bench also times, in the same turn, the durable writes the
// flash run makes and the tools do not, made by the board's own writer: the flush of drive C's
// folder behind the copy's rename, and two replacements of a small file (the variable store
// written with the request before the restart and again without it after the flash), the
// second paying the folder's flush that the first (in the run: the image) left owed beside its
// own temporary's, and the folder's flush before the run ends.
// The summary gives the flash run less that cost beside the tools, the part of the gap that
// the file work itself leaves.
//
//   build/release/bench/bench_process [--pairs=N] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using trevlo::test_support::Quoted;

const fs::path kBin = TREVLO_BIN_DIR;
const fs::path kSource = TREVLO_SOURCE_DIR;
constexpr int kPackageSizesMib[] = {1, 8, 32, 64};
constexpr int kPackMib = 64;

struct Measured {
  double wall = 0;  // seconds
  double cpu = 0;   // user and system seconds
  long peakKib = 0;
};

// Runs `argv` the way the tests start programs, its output thrown away; throws when it cannot
// be started.
Measured Run(const std::vector<std::string>& argv, int* status = nullptr) {
  const trevlo::test_support::RunCost cost = trevlo::test_support::RunTimed(argv);
  if (status != nullptr)
    *status = cost.status;
  return {cost.wallSeconds, cost.cpuSeconds, cost.peakKib};
}

std::map<std::string, long> peaks;  // program run -> largest peak resident memory, KiB

void NotePeak(const std::string& what, const Measured& m) {
  long& peak = peaks[what];
  peak = std::max(peak, m.peakKib);
}

// Runs a set-up step; with `what`, its peak resident memory goes into the summary's table.
void MustRun(const std::vector<std::string>& argv, const std::string& what = "") {
  int status = 0;
  const Measured m = Run(argv, &status);
  if (status != 0)
    throw std::runtime_error("set-up failed: " + argv[0] + " " + (argv.size() > 1 ? argv[1] : ""));
  if (!what.empty())
    NotePeak(what, m);
}

std::vector<std::string> Shell(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

// Boards, images and packages under one temporary folder, made before any timing.
class Fixture {
 public:
  Fixture()
      : root_(fs::temp_directory_path() / ("trevlo-process-bench-" + std::to_string(getpid()))) {
    // A set-up that fails part-way (a full disk, say) leaves none of its gigabyte behind.
    try {
      Make();
    } catch (...) {
      std::error_code ec;
      fs::remove_all(root_, ec);
      throw;
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  void Make() {
    fs::remove_all(root_);
    fs::create_directories(root_);
    std::ifstream demoFile(kSource / "examples" / "boards" / "demo.toml");
    std::stringstream demo;
    demo << demoFile.rdbuf();
    std::ofstream(root_ / "demo.toml") << demo.str();
    std::ofstream(root_ / "protected.toml")
        << demo.str() << "\n[variables]\nwrite_protected = true\n";
    for (const int mib : kPackageSizesMib) {
      const fs::path image = root_ / ("image" + std::to_string(mib) + ".bin");
      MustRun({(kBin / "trevlo-pack").string(), "image", "--model", "TREVLO DEMO BOARD",
               "--version", "L2.00", "--date", "2026/12/01", "--min", "1.00", "--size",
               std::to_string(mib) + "M", "-o", image.string()});
      MustRun({(kBin / "trevlo-pack").string(), "build", "--tool", (kBin / "trevlo").string(),
               "--image", image.string(), "--base-name", "TREVLO", "-o", package(mib).string()});
      NewBoard(flashBoard(mib), "demo.toml", mib);
    }
    fs::create_directories(flushFolder() / "C");
    MakeRamImageBoards(demo.str());
    MakePackInputs();
    NewBoard(protectedBoard(), "protected.toml", 32);
    NewBoard(plainBoard(), "demo.toml", 0);
    NewBoard(flashedBoard(), "demo.toml", 64);
    MustRun(FlashRun(flashedBoard()));
    if (!fs::exists(flashedBoard() / "firmware.bin"))
      throw std::runtime_error("set-up failed: the 64 MiB flash left no firmware.bin");
  }

 public:
  fs::path package(int mib) const { return root_ / ("pkg" + std::to_string(mib) + ".exe"); }
  fs::path flashBoard(int mib) const { return root_ / ("flash" + std::to_string(mib)); }
  fs::path protectedBoard() const { return root_ / "protected"; }
  fs::path plainBoard() const { return root_ / "plain"; }
  fs::path flashedBoard() const { return root_ / "flashed64"; }
  // 512 MiB boards: a 256 MiB image in RAM at `at` ("0x01000000"), or none ("none").
  fs::path ramBoard(const std::string& at) const { return root_ / ("ram-" + at); }
  fs::path packImage() const { return root_ / "image64.bin"; }
  fs::path packOut() const { return root_ / "pack-out.exe"; }
  fs::path packToolsOut() const { return root_ / "pack-tools-out.exe"; }
  fs::path signedPackage() const { return root_ / "signed64.exe"; }
  fs::path key() const { return root_ / "key.pem"; }
  fs::path cert() const { return root_ / "cert.pem"; }
  fs::path publicKey() const { return root_ / "public.pem"; }
  fs::path signature() const { return root_ / "signed64.sig"; }
  // Beside the boards, on their file system: where the flash run's own flushes are timed.
  fs::path flushFolder() const { return root_ / "flushes"; }

  static std::vector<std::string> FlashRun(const fs::path& board) {
    return {(kBin / "trevlo-board").string(), "run", board.string(), "--",
            "C:\\UTIL\\TREVLO.EXE",           "/C"};
  }
  static std::vector<std::string> UsageRun(const fs::path& board) {
    return {(kBin / "trevlo-board").string(), "run", board.string(), "--", "C:\\TREVLO.EXE", "/?"};
  }
  static std::vector<std::string> Info(const fs::path& board) {
    return {(kBin / "trevlo-board").string(), "info", board.string()};
  }
  // The standard tools' share of a flash run: copy the package, hash it once, write the image
  // (the package's last bytes before its 32-byte trailer) out and flush it.
  std::vector<std::string> FlashRunByTools(int mib) const {
    const fs::path board = flashBoard(mib);
    const std::uintmax_t size = fs::file_size(package(mib));
    const std::uintmax_t image = static_cast<std::uintmax_t>(mib) << 20;
    const fs::path copy = board / "C" / "REFCOPY.EXE";
    return Shell("cp " + Quoted(package(mib)) + " " + Quoted(copy) + " && sync " + Quoted(copy) +
                 " && sha256sum " + Quoted(copy) + " >/dev/null && dd if=" + Quoted(copy) +
                 " of=" + Quoted(board / "refimage.bin") +
                 " bs=64K iflag=skip_bytes,count_bytes skip=" + std::to_string(size - 32 - image) +
                 " count=" + std::to_string(image) + " conv=fsync status=none");
  }

 private:
  void MakeRamImageBoards(const std::string& demo) {
    const fs::path image = root_ / "ram-image.bin";
    {
      std::ofstream out(image, std::ios::binary);
      std::vector<char> mib(std::size_t{1} << 20);
      for (std::size_t i = 0; i < mib.size(); ++i)
        mib[i] = static_cast<char>(i * 7);
      for (int i = 0; i < 256; ++i)
        out.write(mib.data(), static_cast<std::streamsize>(mib.size()));
    }
    for (const std::string at : {"0x01000000", "0x01000010", "none"}) {
      std::string toml = demo;
      const std::size_t ram = toml.find("ram_mib = 64");
      if (ram == std::string::npos)
        throw std::runtime_error("set-up failed: demo.toml names no ram_mib = 64");
      toml.replace(ram, 12, "ram_mib = 512");
      if (at != "none")
        toml += "\n[[memory.image]]\naddress = " + at + "\nfile = \"ram-image.bin\"\n";
      std::ofstream(root_ / ("ram-" + at + ".toml")) << toml;
      // Making the board and capturing it open it as info does: their peaks are shown too.
      const std::string where = at == "none" ? "" : ", 256 MiB image in RAM at " + at;
      MustRun({(kBin / "trevlo-board").string(), "new", ramBoard(at).string(), "--from",
               (root_ / ("ram-" + at + ".toml")).string()},
              where.empty() ? "" : "new" + where);
      if (!where.empty())
        MustRun({(kBin / "trevlo-kit").string(), "--board", ramBoard(at).string(), "capture",
                 (root_ / ("capture-" + at)).string()},
                "capture" + where);
    }
  }

  void MakePackInputs() {
    MustRun({(kBin / "trevlo-pack").string(), "image", "--model", "TREVLO DEMO BOARD", "--version",
             "L2.00", "--date", "2026/12/01", "--min", "1.00", "--size",
             std::to_string(kPackMib) + "M", "-o", packImage().string()});
    MustRun(Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + Quoted(key()) + " -out " +
                  Quoted(cert()) + " -subj /CN=Bench -days 30 2>/dev/null && openssl x509 -in " +
                  Quoted(cert()) + " -pubkey -noout > " + Quoted(publicKey())));
    MustRun(PackBuild(true, signedPackage()));
    MustRun(Shell("openssl dgst -sha256 -sign " + Quoted(key()) + " -out " + Quoted(signature()) +
                  " " + Quoted(signedPackage())));
  }

 public:
  std::vector<std::string> PackBuild(bool sign, const fs::path& out) const {
    std::vector<std::string> argv = {(kBin / "trevlo-pack").string(),
                                     "build",
                                     "--tool",
                                     (kBin / "trevlo").string(),
                                     "--image",
                                     packImage().string(),
                                     "--base-name",
                                     "TREVLO",
                                     "-o",
                                     out.string()};
    if (sign) {
      for (const std::string& a :
           {std::string("--sign"), key().string(), std::string("--cert"), cert().string()})
        argv.push_back(a);
    }
    return argv;
  }
  // The same file work by standard tools: the tool and the image put together, then hashed
  // (and signed).
  std::vector<std::string> PackBuildByTools(bool sign) const {
    return Shell("cat " + Quoted(kBin / "trevlo") + " " + Quoted(packImage()) + " > " +
                 Quoted(packToolsOut()) + " && openssl dgst -sha256 " +
                 (sign ? "-sign " + Quoted(key()) + " -out " + Quoted(root_ / "tools.sig") + " "
                       : std::string()) +
                 Quoted(packToolsOut()) + " >/dev/null");
  }

 private:
  void NewBoard(const fs::path& dir, const char* toml, int packageMib) {
    MustRun(
        {(kBin / "trevlo-board").string(), "new", dir.string(), "--from", (root_ / toml).string()});
    if (packageMib != 0) {
      fs::create_directories(dir / "C" / "UTIL");
      fs::copy_file(package(packageMib), dir / "C" / "UTIL" / "TREVLO.EXE");
    }
  }

  fs::path root_;
};

// The durable writes of a flash run that the standard tools do not make, in `dir` and its
// folder C, as the board makes them: C flushed behind the copy's rename; the variable store
// with the request (99 bytes); the store without it (16), its commit paying the folder's flush
// owed beside its own; the folder flushed before the run ends. Seconds; throws when a step fails.
double FlashRunOwnFlushes(const fs::path& dir) {
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  trevlo::base::FolderFlush folder(dir);
  const std::vector<std::uint8_t> request(99, 'x'), deleted(16, 'x');
  if (!trevlo::base::SyncDirectory(dir / "C", error) ||
      !trevlo::base::WriteFileAtomically(dir / "variables.bin", request, error, folder) ||
      !trevlo::base::WriteFileAtomically(dir / "variables.bin", deleted, error, folder) ||
      !folder.Pay(error))
    throw std::runtime_error("the flash run's own writes: " + error);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Fixture* fixture = nullptr;
int pairs = 11;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct PairResult {
  std::string name;
  double target = 0, reference = 0;  // medians of the measure the limit applies to, seconds
  double targetOther = 0, referenceOther = 0;  // medians of the other measure
  double limit = 0;
  bool cpu = false;  // the limit applies to CPU time, else to elapsed time
  // With an own-cost measure: its median and the median of the target less it, seconds.
  double own = 0, targetLessOwn = 0;
  bool hasOwn = false;
};
std::vector<PairResult> results;

// Runs `target` and `reference` in turns, one pair an iteration, which of them goes first
// alternating from pair to pair; the iteration's time is the target's. Medians and their
// ratio go into the counters and the summary. `own`, when given, is timed in the same turn,
// between the two runs: a cost of the target's that the reference does not share.
void Pair(benchmark::State& state, const std::string& name, const std::vector<std::string>& target,
          const std::string& targetName, const std::vector<std::string>& reference, double limit,
          bool cpu, const std::function<double()>& own = {}) {
  std::vector<double> a, b, aOther, bOther, owned, lessOwned;
  bool targetFirst = true;
  for (auto _ : state) {
    Measured t, r;
    double o = 0;
    if (targetFirst) {
      t = Run(target);
      o = own ? own() : 0;
      r = Run(reference);
    } else {
      r = Run(reference);
      o = own ? own() : 0;
      t = Run(target);
    }
    targetFirst = !targetFirst;
    owned.push_back(o);
    lessOwned.push_back(t.wall - o);
    NotePeak(targetName, t);
    a.push_back(cpu ? t.cpu : t.wall);
    b.push_back(cpu ? r.cpu : r.wall);
    aOther.push_back(cpu ? t.wall : t.cpu);
    bOther.push_back(cpu ? r.wall : r.cpu);
    state.SetIterationTime(t.wall);
  }
  PairResult result{name, Median(a), Median(b), Median(aOther), Median(bOther), limit, cpu};
  if (own) {
    result.hasOwn = true;
    result.own = Median(owned);
    result.targetLessOwn = Median(lessOwned);
  }
  state.counters["target_ms"] = result.target * 1e3;
  state.counters["reference_ms"] = result.reference * 1e3;
  state.counters["ratio"] = result.reference > 0 ? result.target / result.reference : 0;
  results.push_back(result);
}

void RegisterPairs() {
  const auto add = [](const std::string& name, auto body) {
    benchmark::RegisterBenchmark(name.c_str(), body)
        ->UseManualTime()
        ->Iterations(pairs)
        ->Unit(benchmark::kMillisecond);
  };
  add("ToolPart/32", [](benchmark::State& state) {
    const Fixture& f = *fixture;
    Pair(state, "ToolPart/32 vs cp", Fixture::FlashRun(f.protectedBoard()),
         "run (store write-protected), 32 MiB",
         Shell("cp " + Quoted(f.package(32)) + " " +
               Quoted(f.protectedBoard() / "C" / "CPCOPY.EXE") + " && sync " +
               Quoted(f.protectedBoard() / "C" / "CPCOPY.EXE")),
         1.3, false);
  });
  for (const int mib : kPackageSizesMib) {
    add("FlashRun/" + std::to_string(mib), [mib](benchmark::State& state) {
      const Fixture& f = *fixture;
      Pair(state, "FlashRun/" + std::to_string(mib) + " vs cp+sha256sum+dd",
           Fixture::FlashRun(f.flashBoard(mib)), "flash run, " + std::to_string(mib) + " MiB",
           f.FlashRunByTools(mib), 1.15, false,
           [dir = f.flushFolder()] { return FlashRunOwnFlushes(dir); });
    });
  }
  add("OpenInfo/64", [](benchmark::State& state) {
    const Fixture& f = *fixture;
    Pair(state, "info flashed 64 MiB vs unflashed", Fixture::Info(f.flashedBoard()),
         "info, flashed 64 MiB", Fixture::Info(f.plainBoard()), 1.2, false);
  });
  add("OpenUsage/64", [](benchmark::State& state) {
    const Fixture& f = *fixture;
    Pair(state, "run /? flashed 64 MiB vs unflashed", Fixture::UsageRun(f.flashedBoard()),
         "run /?, flashed 64 MiB", Fixture::UsageRun(f.plainBoard()), 1.2, false);
  });
  for (const std::string at : {"0x01000000", "0x01000010"}) {
    add("RamImage/" + at, [at](benchmark::State& state) {
      const Fixture& f = *fixture;
      Pair(state, "info 256 MiB in RAM at " + at + " vs none", Fixture::Info(f.ramBoard(at)),
           "info, 256 MiB image in RAM at " + at, Fixture::Info(f.ramBoard("none")), 1.2, false);
    });
  }
  add("Start", [](benchmark::State& state) {
    Pair(state, "kit --help vs C++ hello (CPU)", {(kBin / "trevlo-kit").string(), "--help"},
         "trevlo-kit --help", {TREVLO_HELLO}, 1.3, true);
  });
  add("PackBuild/64", [](benchmark::State& state) {
    const Fixture& f = *fixture;
    Pair(state, "pack build vs cat+dgst", f.PackBuild(false, f.packOut()), "pack build, 64 MiB",
         f.PackBuildByTools(false), 1.1, false);
  });
  add("PackSign/64", [](benchmark::State& state) {
    const Fixture& f = *fixture;
    Pair(state, "pack build --sign vs cat+dgst -sign", f.PackBuild(true, f.packOut()),
         "pack build --sign, 64 MiB", f.PackBuildByTools(true), 1.5, false);
  });
  add("InspectVerify/64", [](benchmark::State& state) {
    const Fixture& f = *fixture;
    Pair(state, "inspect --verify vs dgst -verify",
         {(kBin / "trevlo-pack").string(), "inspect", f.signedPackage().string(), "--verify",
          f.cert().string()},
         "pack inspect --verify, 64 MiB",
         Shell("openssl dgst -sha256 -verify " + Quoted(f.publicKey()) + " -signature " +
               Quoted(f.signature()) + " " + Quoted(f.signedPackage()) + " >/dev/null"),
         1.3, false);
  });
  add("FixedCost", [](benchmark::State& state) {
    const Fixture& f = *fixture;
    Pair(state, "run /? vs --help (CPU)", Fixture::UsageRun(f.plainBoard()), "run /?, unflashed",
         {(kBin / "trevlo-board").string(), "--help"}, 2.0, true);
  });
}

void PrintSummary() {
  std::printf("\n%-36s %4s %9s %9s %6s %6s      %s\n", "pair (medians)", "by", "target ms",
              "ref. ms", "ratio", "limit", "the other measure: target, ref. ms, ratio");
  std::map<int, double> flash, flashCpu;
  for (const PairResult& r : results) {
    const double ratio = r.reference > 0 ? r.target / r.reference : 0;
    const double other = r.referenceOther > 0 ? r.targetOther / r.referenceOther : 0;
    std::printf("%-36s %4s %9.2f %9.2f %6.2f %6.2f %-4s %4s %9.2f %9.2f %6.2f\n", r.name.c_str(),
                r.cpu ? "cpu" : "wall", r.target * 1e3, r.reference * 1e3, ratio, r.limit,
                ratio <= r.limit ? "ok" : "OVER", r.cpu ? "wall" : "cpu", r.targetOther * 1e3,
                r.referenceOther * 1e3, other);
    for (const int mib : kPackageSizesMib) {
      if (r.name.rfind("FlashRun/" + std::to_string(mib) + " ", 0) == 0)
        flash[mib] = r.target, flashCpu[mib] = r.targetOther;
    }
  }
  // Linear growth: the same cost per MiB from 1 to 32 MiB as from 32 to 64 MiB.
  const auto perMib = [](std::map<int, double>& t, const char* what) {
    const double low = (t[32] - t[1]) / 31 * 1e3;
    const double high = (t[64] - t[32]) / 32 * 1e3;
    std::printf(
        "flash run per MiB, %s: %.3f ms from 1 to 32 MiB, %.3f ms from 32 to 64 MiB "
        "(ratio %.2f; 1.00 is linear)\n",
        what, low, high, low > 0 ? high / low : 0);
  };
  bool ownHeader = false;
  for (const PairResult& r : results) {
    if (!r.hasOwn)
      continue;
    if (!ownHeader) {
      std::printf(
          "\nthe flash run's own durable writes (drive C's folder, the store twice, the "
          "board's folder), timed beside each pair:\n%-36s %9s %9s %9s %6s\n",
          "pair (medians)", "own ms", "less own", "ref. ms", "ratio");
      ownHeader = true;
    }
    std::printf("%-36s %9.2f %9.2f %9.2f %6.2f\n", r.name.c_str(), r.own * 1e3,
                r.targetLessOwn * 1e3, r.reference * 1e3,
                r.reference > 0 ? r.targetLessOwn / r.reference : 0);
  }
  if (flash.size() == std::size(kPackageSizesMib)) {
    std::printf("\n");
    perMib(flash, "elapsed");
    perMib(flashCpu, "CPU");
  }
  std::printf("\n%-40s %12s\n", "program run", "peak RSS KiB");
  for (const auto& [what, kib] : peaks)
    std::printf("%-40s %12ld %s\n", what.c_str(), kib, kib <= 16 * 1024 ? "ok" : "OVER 16 MiB");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--pairs=", 8) == 0)
      pairs = std::max(1, std::atoi(argv[i] + 8));
    else
      rest.push_back(argv[i]);
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  try {
    Fixture made;
    fixture = &made;
    RegisterPairs();
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_process: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
