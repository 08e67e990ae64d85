#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/description/firmware_description.h"
#include "board/devices/memory_map.h"

namespace trevlo::board::fw {

// Where the firmware put its ACPI tables.
struct AcpiLayout {
  std::uint32_t rsdp = 0;
  std::uint32_t rsdt = 0;
  std::uint32_t xsdt = 0;  // 0 for an RSDP of revision 0
  std::uint32_t fadt = 0;
  std::uint32_t facs = 0;
  std::uint32_t dsdt = 0;
  std::vector<std::uint32_t> ssdts;
  std::uint32_t tablesEnd = 0;  // one past the last table's byte
};

// A range the tables must stay clear of.
struct ReservedRange {
  std::uint32_t base;
  std::uint32_t size;
  std::string what;
};

// Builds the tables the firmware presents at every start and stores them in memory:
//
// - the RSDP at desc.rsdpAddress in the firmware area: revision 0 (20 bytes) or 2 (36 bytes,
//   with an XSDT);
// - from desc.tablesAddress (or, without one, the last 64 KiB boundary that leaves room below
//   the top of RAM), 16-byte aligned one behind the other: the RSDT (and XSDT) listing the
//   FADT and every SSDT with inRsdt; the FADT (revision 1, 116 bytes; revision 4, 244 bytes
//   behind a revision 2 RSDP) with FIRMWARE_CTRL, DSDT and SMI_CMD; the FACS (64-byte
//   aligned); the DSDT with a Name (_Sx_, Package () {...}) per sleep state; the SSDTs, each
//   with its AML;
// - every checksum right, except for the signatures in desc.brokenChecksums, whose checksum
//   is one off ("RSDP" breaks the checksum over its first 20 bytes).
//
// Tables carry OEM ID "TREVLO" and, unless an SSDT gives its own, creator "TRVL" revision 1.
// Throws BoardFault when the tables do not fit in RAM or would overlap the program's low
// memory buffers or a reserved range.
AcpiLayout BuildAcpiTables(const description::AcpiDesc& desc,
                           std::span<const std::vector<std::uint8_t>> ssdtBodies,
                           std::span<const ReservedRange> reserved, devices::MemoryMap& memory);

}  // namespace trevlo::board::fw
