// The ACPI locator on arbitrary memory: the RSDP search in the firmware area, the walk along
// the RSDT and every FADT, lookups and copies by signature, the SMI command port, the
// sleep-state package in the DSDT and, when the input asks for them, the SSDT scan and the
// variable service's reading of the SMI command port.
//
// Input: a flags byte, a sleep-state character, then memory runs (fuzz_board.h) that lay out
// the firmware area and the tables wherever the input puts them.
//
// The work an input costs is bounded by what it lays out, never by a change to the locator:
// - every table the locator copies is read byte by byte, and the system copies tables of up
//   to 16 MiB, which memory runs of at most 64 KiB cannot fill (one such Length made an input
//   take 7 s). The tables are read with kTableBound in the system's bound's place, so a longer
//   table meets the rules one above 16 MiB meets (listed, never copied, refused by lookups);
// - the SSDT scan's 8 MiB is bounded by the header the target hands it (kScanWindow below);
// - the memory is the input's runs alone (fuzz::InputMemory), not the board's memory map, so the
//   RSDP search's 128 KiB an input costs a look-up a byte.
// From the committed corpus, 30 s: 10 executions a second before, 121 with the bound, 299 with
// the bound and InputMemory.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "check.h"
#include "firmware/acpi_tables.h"
#include "firmware/variable_service.h"
#include "formats/little_endian.h"
#include "fuzz_board.h"
#include "hw/hardware_access.h"
#include "input_memory.h"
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

// What one memory run can lay out, and so the longest table an input can fill.
constexpr std::uint32_t kTableBound = 64u << 10;

// The scan looks at the 8 MiB behind the DSDT, which stops only at 4 GiB: half a million
// candidates, 1.3 s an input. The target bounds that work by the input it builds, not the
// scan: the template header's Length puts the scan's start kScanWindow bytes below 4 GiB, in
// memory whose last kScanWindow bytes show the RAM that lies where the scan would have begun.
// Every SSDT an input puts within kScanWindow of the DSDT's end is found there as it would be.
constexpr std::uint32_t kScanWindow = 16u << 10;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
constexpr std::uint32_t kWindowStart = static_cast<std::uint32_t>(kFourGiB - kScanWindow);

// The fuzz board (its processor, ports and BIOS for the hardware access object) with
// InputMemory as its memory.
class InputPlatform final : public test_support::ForwardingPlatform {
 public:
  explicit InputPlatform(platform::Platform& inner) : ForwardingPlatform(inner) {}
  fuzz::InputMemory& input() { return memory_; }
  platform::PhysicalMemory& memory() override { return memory_; }

 private:
  fuzz::InputMemory memory_;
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
  static InputPlatform platform(board.platform());
  static hw::HardwareAccess hardware(platform);
  if (size < kHeaderSize)
    return 0;
  const std::uint8_t flags = data[0];
  const char sleepState = static_cast<char>(data[1]);
  // The window at the top of memory is shut but for the scan.
  fuzz::InputMemory& memory = platform.input();
  memory.Place(fuzz::DecodeMemoryRuns(std::span(data + kHeaderSize, size - kHeaderSize)));
  {
    AcpiTables tables(hardware, kTableBound);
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
        formats::StoreLe32(header, 4, kWindowStart - tables.DsdtAddress);
        const std::int16_t before = tables.Count();
        memory.OpenWindow(kWindowStart, (tables.DsdtAddress + length) & ~std::uint32_t{15});
        tables.ScanSsdts(header);
        memory.ShutWindow();
        Check(tables.Count() >= before && tables.Count() <= AcpiTables::kMaxEntries);
      }
    }
  }
  // The variable service's own reading of the FADT.
  if ((flags & kReadSmiCommandPort) != 0)
    firmware::VariableService::ReadSmiCommandPort(hardware, kTableBound);

  memory.Clear();
  return 0;
}
