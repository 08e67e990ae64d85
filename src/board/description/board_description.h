#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/pci_address.h"
#include "board/description/firmware_description.h"
#include "board/description/pci_bar.h"

namespace trevlo::board::description {

// What a board file says, as plain data: no files read, no devices built. Paths stay as
// written in the file; whoever builds the board resolves them against the file's folder.

// Bytes placed from a position upward (PCI configuration bytes, CMOS registers).
struct ByteRun {
  std::uint32_t start = 0;
  std::vector<std::uint8_t> values;
};

// A raw memory image loaded from a file at a physical address.
struct MemoryImageDesc {
  std::uint32_t address = 0;
  std::string file;
};

// A [[pci.function]] entry. Fields left out keep the bytes of a dumped function with the
// same address, or read 0 in a function that only the board file describes.
struct PciFunctionDesc {
  std::string key;  // "pci.function[2]", for messages
  base::Bdf address;
  std::optional<std::uint16_t> vendor;
  std::optional<std::uint16_t> device;
  std::optional<std::uint32_t> classCode;  // base class, sub-class, programming interface
  std::optional<std::uint8_t> revision;
  std::optional<std::uint8_t> headerType;  // bit 7: multi-function
  std::optional<std::uint16_t> subsystemVendor;
  std::optional<std::uint16_t> subsystemDevice;
  std::vector<ByteRun> bytes;  // raw configuration bytes, applied last
  std::vector<PciBar> bars;    // the BARs it decodes; none: its BAR bytes are plain bytes
};

struct MsrDesc {
  std::uint32_t number = 0;
  std::uint64_t value = 0;
  bool writable = true;
};

struct CpuidLeafDesc {
  std::uint32_t leaf = 0;
  std::optional<std::uint32_t> subleaf;  // none: answers every sub-leaf
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

enum class CmosBank { kNone, kPorts72, kPorts74 };
enum class UpdateFlag { kNormal, kStuck };

struct BoardDescription {
  std::string name;  // [board] name, free text

  std::uint32_t ramMib = 512;
  std::vector<MemoryImageDesc> images;

  std::optional<std::uint32_t> pciWindow;
  std::optional<std::uint32_t> pciWindowBuses;  // none: 256, or as many as fit below 4 GiB
  std::vector<std::string> pciDumps;
  std::vector<PciFunctionDesc> pciFunctions;

  std::string cpuVendor = "GenuineIntel";
  bool cpuVendorGiven = false;
  std::vector<MsrDesc> msrs;
  std::vector<CpuidLeafDesc> cpuid;

  CmosBank cmosBank = CmosBank::kNone;
  UpdateFlag cmosUpdateFlag = UpdateFlag::kNormal;
  std::vector<ByteRun> cmosBytes;  // registers 0x00..0xFF

  bool keyboardControllerResponsive = true;

  std::optional<std::string> driveC;  // drive C's root folder for boards built from text
  bool stdoutIsDevice = true;

  std::optional<std::int64_t> fixedTime;  // [clock] time, seconds since 1970 UTC

  FirmwareDescription firmware;  // [identity], [acpi], [smm], [variables], [flash]
};

}  // namespace trevlo::board::description
