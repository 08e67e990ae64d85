#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/guid.h"
#include "hw/pci_location.h"

namespace trevlo::toolkit::capture {

// What a capture read from a board: everything a virtual board needs to answer the reads
// the system makes as the source did, and the account of what was read from where and
// what was left out.

// Bytes of physical memory as they lay at `address`.
struct MemoryImage {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
  std::string file;  // the data file's name in the capture's folder
};

// One present PCI function's configuration space: 4096 bytes, or 256 where only the
// ports' compatible space could be read.
struct CapturedFunction {
  hw::Bdf bdf;
  std::vector<std::uint8_t> config;
};

struct CapturedVariable {
  std::string name;  // 8-bit text
  formats::Guid guid;
  std::uint32_t attributes = 0;
  std::vector<std::uint8_t> data;
};

struct CapturedMsr {
  std::uint32_t number = 0;
  std::uint64_t value = 0;
};

struct CapturedBoard {
  // Physical memory: the firmware area and the ACPI tables; the RAM size in MiB, when
  // known.
  std::vector<MemoryImage> images;
  std::optional<std::uint32_t> ramMib;

  // PCI configuration space.
  std::optional<std::uint32_t> windowBase;
  std::optional<std::uint32_t> windowBuses;  // when the window covers fewer than it could
  std::vector<CapturedFunction> functions;

  // The processor.
  std::string cpuVendor;
  std::vector<CapturedMsr> msrs;

  // CMOS: 256 bytes, registers 0x00-0x7F then the extended bank; the bank's ports.
  std::optional<std::array<std::uint8_t, 256>> cmos;
  std::string cmosBank = "none";  // "0x72", "0x74" or "none"
  // The real-time clock's time, seconds since 1970 (the board's local time is UTC).
  std::optional<std::int64_t> clockTime;

  // ACPI and the SMI.
  bool acpiFound = false;
  // Where the RSDP lies when the search found it through the EFI system table.
  std::optional<std::uint32_t> efiRsdpAddress;
  std::uint16_t smiCommandPort = 0;  // 0: none
  bool smiAnswered = false;          // the firmware's handler answered a variable read
  std::vector<CapturedVariable> variables;

  // The account, one line each: what was read from what, and what was left out and why.
  std::vector<std::string> read;
  std::vector<std::string> leftOut;
};

}  // namespace trevlo::toolkit::capture
