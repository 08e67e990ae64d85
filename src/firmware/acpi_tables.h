#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/dyn_string.h"
#include "base/linked_list.h"
#include "firmware/aml_sleep_package.h"
#include "formats/acpi_table.h"
#include "hw/hardware_access.h"
#include "platform/console.h"

namespace trevlo::firmware {

// Where one ACPI table lies and how long its header says it is.
struct AcpiTableEntry {
  std::uint32_t Address = 0;
  std::uint32_t Length = 0;
};

// The ACPI tables the firmware left in physical memory, found along the ACPI 1.0 path: the
// RSDP in 0xE0000-0xFFFFF, its RSDT, the tables the RSDT lists, and the FACS and DSDT that a
// FADT names. Construction does the search and the walk; afterwards FindEntry and FindTable
// hand out locations and copies by signature.
//
// Where the legacy area holds no RSDP, the platform may tell where its firmware keeps one
// (Platform::FirmwareRsdpAddress: a UEFI machine's configuration table, where firmware that
// builds no legacy area puts it); an RSDP there, below 4 GiB, with its signature and the same
// 20-byte checksum, is taken as one found by the search. An RSDP whose RsdtAddress is 0 and
// whose revision is above 0 leads to its XSDT instead (below 4 GiB), whose 64-bit entries are
// listed as the RSDT's are, those above 4 GiB passed over.
//
// The list starts with the RSDP (entry 0) and the RSDT (entry 1, or that XSDT), followed by its
// non-zero entries in order, then a FACS and a DSDT behind each FADT as the walk reaches it.
// A table named twice (by the RSDT and by a FADT) is listed twice; lookups find the first.
//
// The walk ends whatever memory holds:
// - an RSDT or FADT is expanded only at its first listing: an address met again (a table
//   listed twice, an RSDT that lists itself, a FADT that names the RSDT or itself) is listed
//   and given its length, but its entries are not added again;
// - the list holds at most kMaxEntries entries; further tables are not listed;
// - a table is copied only when its length is at most kMaxTableLength and it ends within the
//   4 GiB address space. Longer tables are listed with their length, never expanded, and
//   FindTable refuses them. Lengths are 32-bit throughout, so a table of 64 KiB or more is
//   copied whole. The walk's copies of RSDTs and FADTs take kMaxTableLength bytes in all;
//   a table beyond that is listed but not expanded;
// - fields a FADT's length does not cover are not read: a FADT shorter than 44 bytes adds
//   no FACS and no DSDT.
// An entry or a copy that cannot be allocated is left out: a walk that cannot list the RSDP
// and RSDT finds no tables, a table that cannot be copied is not expanded, and FindTable
// answers none.
//
// All memory is read through HardwareAccess: the search with MemReadPage, headers and whole
// tables with MemReadBlock.
class AcpiTables {
 public:
  static constexpr std::uint32_t kSearchStart = 0xE0000;
  static constexpr std::uint32_t kSearchBlocks = 512;
  static constexpr std::uint32_t kHeaderLength = formats::AcpiHeader::kSize;
  static constexpr std::uint32_t kMaxTableLength = 16u << 20;
  static constexpr std::int16_t kMaxEntries = 4096;
  // FADT fields.
  static constexpr std::uint32_t kFirmwareCtrlOffset = formats::AcpiFadt::kFirmwareCtrl;
  static constexpr std::uint32_t kDsdtOffset = formats::AcpiFadt::kDsdt;
  static constexpr std::uint32_t kSmiCmdOffset = formats::AcpiFadt::kSmiCmd;
  // ScanSsdts looks at this many 256-byte blocks behind the DSDT.
  static constexpr std::uint32_t kSsdtScanBlocks = 0x8000;

  // Finds the RSDP and, when there is one, walks the tables. `maxTableLength` takes the place
  // of kMaxTableLength in every rule above: a caller that laid out the memory itself (a fuzz
  // target) may bound the copies by what it laid out.
  explicit AcpiTables(hw::HardwareAccess& hardware, std::uint32_t maxTableLength = kMaxTableLength);
  ~AcpiTables();

  AcpiTables(const AcpiTables&) = delete;
  AcpiTables& operator=(const AcpiTables&) = delete;

  // The first entry whose header's first four bytes, read afresh, equal the signature (a
  // signature of any other length than four never matches). True with its address and
  // length; false, leaving both, when none does.
  bool FindEntry(const char* signature, std::uint32_t& address, std::uint32_t& length);
  // A copy of the whole first table with that signature, valid until the next successful
  // FindTable or the object's end; the previous copy is released. None when no table has
  // the signature, when the table is refused (see above) or cannot be copied; the previous
  // copy then stays.
  std::optional<std::span<const std::uint8_t>> FindTable(const char* signature);

  // --- Operations the tool does not use ----------------------------------------------------
  // Entry `index` (from 0); false when there is none.
  bool GetEntry(std::int16_t index, std::uint32_t& address, std::uint32_t& length) const;
  // Keeps `header` as HeaderTemplate and lists every further SSDT with the template's
  // Creator ID and Creator Revision that starts on a 16-byte boundary in the 8 MiB behind
  // the DSDT (from DsdtAddress + the template's Length, rounded down to 16). The scan stops
  // at 4 GiB. The entries get the Length of their own header.
  void ScanSsdts(std::span<const std::uint8_t, kHeaderLength> header);
  // Searches the DSDT for the sleep-state package _S<state>_ and decodes its first two
  // elements (the SLP_TYPa and SLP_TYPb values); `result` says whether they could be
  // decoded. False when there is no DSDT, it is refused, or no window holds the package.
  bool FindSleepPackage(char state, SleepPackage& result);
  // One line on the console: the name, " - Address: ", the address and ", Size:" with the
  // length, each as eight upper-case hexadecimal digits.
  void PrintEntry(platform::Console& console, const base::DynString& name,
                  const AcpiTableEntry& entry) const;

  std::int16_t Count() const { return Tables.Count(); }
  // The entry the latest walk step or lookup visited; nullptr before any.
  const AcpiTableEntry* Current() const { return CurrentEntry; }

 private:
  struct Copy {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t size = 0;
  };

  bool FindRsdp();
  // Lists the RSDP found at `address` and the root table it names.
  bool TakeRsdp(std::uint32_t address, std::span<const std::uint8_t> rsdp);
  void WalkTables();
  void AddRsdtEntries(std::span<const std::uint8_t> rsdt);
  void AddXsdtEntries(std::span<const std::uint8_t> xsdt);
  void AddFadtEntries(std::span<const std::uint8_t> fadt);
  static bool Checksum(std::span<const std::uint8_t> bytes);
  // Releases every entry and empties the list.
  void ReleaseEntries();
  // Appends an entry; false when the list is full or the entry cannot be allocated.
  bool Append(std::uint32_t address, std::uint32_t length);
  // A copy of the table; no bytes when it is refused or cannot be allocated.
  Copy CopyTable(std::uint32_t address, std::uint32_t length);

  hw::HardwareAccess& hardware;
  const std::uint32_t maxTableLength;

  // --- Members, in order ------------------------------------------------------------------
 public:
  // True when the search found an RSDP with a valid checksum.
  bool RsdpFound = false;
  // Where it was found.
  enum class RsdpSource { kLegacyArea, kFirmwareTable };
  RsdpSource rsdpSource = RsdpSource::kLegacyArea;

 private:
  // The copy made by the latest successful FindTable.
  Copy TableCopy;
  // Every entry, owned through the list.
  base::LinkedList<AcpiTableEntry> Tables;
  AcpiTableEntry* CurrentEntry = nullptr;

 public:
  // The header handed to ScanSsdts.
  std::array<std::uint8_t, kHeaderLength> HeaderTemplate{};
  // The DSDT field of the latest FADT the walk expanded; 0 without one.
  std::uint32_t DsdtAddress = 0;
};

}  // namespace trevlo::firmware
