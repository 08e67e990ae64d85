// The ACPI locator on arbitrary memory: the RSDP search in the firmware area, the walk along
// the RSDT and every FADT, lookups and copies by signature, the SMI command port, the
// sleep-state package in the DSDT and, when the input asks for them, the SSDT scan and the
// variable service's reading of the SMI command port.
//
// Input: a flags byte, a sleep-state character, then memory runs (fuzz_board.h) that lay out
// the firmware area and the tables wherever the input puts them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "check.h"
#include "firmware/acpi_tables.h"
#include "firmware/variable_service.h"
#include "formats/little_endian.h"
#include "fuzz_board.h"
#include "hw/hardware_access.h"
#include "memory_dos.h"
#include "platform/physical_memory.h"
#include "support/forwarding_platform.h"

namespace {

using namespace trevlo;
using firmware::AcpiTables;
using fuzz::Check;

constexpr std::size_t kHeaderSize = 2;
// Flags. The SSDT scan runs for inputs whose low four flag bits are kScanSsdts (one in sixteen
// of random flags); the SMI command port lookup searches the firmware area once more and runs
// with its bit set.
constexpr std::uint8_t kScanSsdtsMask = 0x0F;
constexpr std::uint8_t kScanSsdts = 0x05;
constexpr std::uint8_t kReadSmiCommandPort = 0x10;

// The scan looks at the 8 MiB behind the DSDT, which stops only at 4 GiB: half a million
// candidates, 1.3 s an input. The target bounds that work by the input it builds, not the
// scan: the template header's Length puts the scan's start kScanWindow bytes below 4 GiB, on a
// board whose last kScanWindow bytes show the RAM that lies where the scan would have begun.
// Every SSDT an input puts within kScanWindow of the DSDT's end is found there as it would be.
constexpr std::uint32_t kScanWindow = 16u << 10;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
constexpr std::uint32_t kWindowStart = static_cast<std::uint32_t>(kFourGiB - kScanWindow);

// The fuzz board's memory, with the last kScanWindow bytes below 4 GiB showing RAM from
// `base` on.
class TopWindowMemory final : public platform::PhysicalMemory {
 public:
  explicit TopWindowMemory(platform::PhysicalMemory& inner) : inner_(inner) {}
  bool open = false;  // the window shows RAM only while open, else the board's own bytes
  std::uint32_t base = 0;

  std::uint8_t Read8(std::uint32_t a) override { return inner_.Read8(At(a)); }
  std::uint16_t Read16(std::uint32_t a) override {
    return Inside(a, 2) ? inner_.Read16(At(a)) : inner_.Read16(a);
  }
  std::uint32_t Read32(std::uint32_t a) override {
    return Inside(a, 4) ? inner_.Read32(At(a)) : inner_.Read32(a);
  }
  void Write8(std::uint32_t a, std::uint8_t v) override { inner_.Write8(a, v); }
  void Write16(std::uint32_t a, std::uint16_t v) override { inner_.Write16(a, v); }
  void Write32(std::uint32_t a, std::uint32_t v) override { inner_.Write32(a, v); }

 private:
  bool Inside(std::uint32_t a, std::uint32_t size) const {
    return open && a >= kWindowStart && std::uint64_t{a} + size <= kFourGiB;
  }
  std::uint32_t At(std::uint32_t a) const {
    return Inside(a, 1) ? (base + (a - kWindowStart)) % fuzz::FuzzBoard::kRamSize : a;
  }
  platform::PhysicalMemory& inner_;
};

// The fuzz board seen through TopWindowMemory.
class TopWindowPlatform final : public test_support::ForwardingPlatform {
 public:
  explicit TopWindowPlatform(platform::Platform& inner)
      : ForwardingPlatform(inner), memory_(inner.memory()) {}
  TopWindowMemory& window() { return memory_; }
  platform::PhysicalMemory& memory() override { return memory_; }

 private:
  TopWindowMemory memory_;
};

// Every lookup of `signature` agrees with itself: a copy is the entry's whole table.
void LookUp(AcpiTables& tables, const char* signature) {
  std::uint32_t address = 0xDEADBEEF;
  std::uint32_t length = 0xDEADBEEF;
  const bool found = tables.FindEntry(signature, address, length);
  const std::optional<std::span<const std::uint8_t>> copy = tables.FindTable(signature);
  Check(found || !copy);
  if (copy)
    Check(copy->size() == length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzBoard board;
  if (size < kHeaderSize)
    return 0;
  const std::uint8_t flags = data[0];
  const char sleepState = static_cast<char>(data[1]);
  board.Place(fuzz::DecodeMemoryRuns(std::span(data + kHeaderSize, size - kHeaderSize)));

  // The tables are read through the board with the window at its top, which is shut (the board
  // as it is) but for the scan.
  static TopWindowPlatform windowed(board.platform());
  static hw::HardwareAccess hardware(windowed);
  {
    AcpiTables tables(hardware);
    Check(tables.Count() <= AcpiTables::kMaxEntries);
    Check(tables.RsdpFound == (tables.Count() >= 2));

    fuzz::MemoryConsole console;
    firmware::AcpiTableEntry entry;
    for (std::int16_t i = 0; tables.GetEntry(i, entry.Address, entry.Length); ++i)
      tables.PrintEntry(console, base::DynString("TBL "), entry);
    Check(!tables.GetEntry(tables.Count(), entry.Address, entry.Length));

    for (const char* signature :
         {"FACP", "DSDT", "FACS", "RSDT", "SSDT", "APIC", "FAC", "FACPX", ""})
      LookUp(tables, signature);

    firmware::SleepPackage package;
    tables.FindSleepPackage(sleepState, package);
    tables.FindSleepPackage('5', package);
    if ((flags & kScanSsdtsMask) == kScanSsdts) {
      std::array<std::uint8_t, AcpiTables::kHeaderLength> header{};
      std::optional<std::span<const std::uint8_t>> table = tables.FindTable("SSDT");
      if (!table)
        table = tables.FindTable("DSDT");
      if (table && table->size() >= header.size()) {
        std::copy_n(table->begin(), header.size(), header.begin());
        // Where the scan would begin, and the Length that makes it begin in the window instead.
        const std::uint32_t length = formats::LoadLe32(header, 4);
        windowed.window().base = (tables.DsdtAddress + length) & ~std::uint32_t{15};
        formats::StoreLe32(header, 4, kWindowStart - tables.DsdtAddress);
        const std::int16_t before = tables.Count();
        windowed.window().open = true;
        tables.ScanSsdts(header);
        windowed.window().open = false;
        Check(tables.Count() >= before && tables.Count() <= AcpiTables::kMaxEntries);
      }
    }
  }
  // The variable service's own reading of the FADT.
  if ((flags & kReadSmiCommandPort) != 0)
    firmware::VariableService::ReadSmiCommandPort(board.hardware());

  board.Restore();
  return 0;
}
