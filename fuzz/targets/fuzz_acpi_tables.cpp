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
#include "fuzz_board.h"
#include "memory_dos.h"

namespace {

using namespace trevlo;
using firmware::AcpiTables;
using fuzz::Check;

constexpr std::size_t kHeaderSize = 2;
// Flags. The SSDT scan reads 8 MiB of memory, so it runs only for inputs whose low four flag
// bits are kScanSsdts (one in sixteen of random flags); the SMI command port lookup searches
// the firmware area once more and runs with its bit set.
constexpr std::uint8_t kScanSsdtsMask = 0x0F;
constexpr std::uint8_t kScanSsdts = 0x05;
constexpr std::uint8_t kReadSmiCommandPort = 0x10;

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

  {
    AcpiTables tables(board.hardware());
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
        tables.ScanSsdts(header);
        Check(tables.Count() <= AcpiTables::kMaxEntries);
      }
    }
  }
  // The variable service's own reading of the FADT.
  if ((flags & kReadSmiCommandPort) != 0)
    firmware::VariableService::ReadSmiCommandPort(board.hardware());

  board.Restore();
  return 0;
}
