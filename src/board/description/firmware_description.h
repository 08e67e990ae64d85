#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/guid.h"

namespace trevlo::board::description {

// What a board file says about the board's firmware, as plain data (see board_description.h).

// [identity]: the running firmware's identity record, from fields or from a record source
// text file.
struct IdentityDesc {
  std::uint32_t address = 0xF0000;
  std::optional<std::string> source;  // a record source text file instead of the fields
  std::string model;
  char phase = 'L';
  std::uint8_t major = 1;
  std::uint8_t minor = 0;
  char revision = '0';
  std::uint16_t year = 2026;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::string tag;
  std::uint8_t minMajor = 0;
  std::uint8_t minMinor = 0;
  bool brokenChecksum = false;
};

// [[acpi.ssdt]]: a secondary table placed behind the DSDT.
struct SsdtDesc {
  std::string oemTableId;
  std::string creatorId;
  std::uint32_t creatorRevision = 1;
  bool inRsdt = true;
  std::optional<std::string> file;  // AML bytes behind the header
};

// [acpi]: the tables the firmware builds at every start.
struct AcpiDesc {
  bool generate = true;
  std::uint32_t rsdpAddress = 0xF6000;
  std::uint8_t rsdpRevision = 0;
  std::uint16_t smiCommandPort = 0xB2;
  std::optional<std::uint32_t> tablesAddress;  // none: just below the top of RAM
  // Where the firmware's EFI configuration table says the RSDP lies (what the platform tells
  // the system, Platform::FirmwareRsdpAddress); none: a board without one, as a legacy BIOS.
  std::optional<std::uint32_t> efiRsdpAddress;
  // Sleep state number -> the elements of its _Sx package.
  std::map<unsigned, std::vector<std::uint8_t>> sleepStates;
  std::vector<SsdtDesc> ssdts;
  std::vector<std::string> brokenChecksums;  // signatures: "RSDP", "RSDT", "FACP", ...
};

// [smm]
struct SmmDesc {
  // The firmware's SMI handler on the SMI command port (acpi.smi_command_port, 0xB2 without
  // [acpi]). None given: there is one when the board has ACPI tables to name its port.
  std::optional<bool> handler;
};

// [[variables.entry]]: a variable of a board that has never run.
struct VariableDesc {
  std::string name;
  formats::Guid guid;
  std::uint32_t attributes = 7;
  std::vector<std::uint8_t> data;
};

// [variables]
struct VariablesDesc {
  std::uint32_t capacity = 0x10000;
  bool writeProtected = false;
  std::vector<VariableDesc> entries;
};

// [flash]: what the firmware's start-up accepts beyond the default capsule GUID, and the
// certificate whose signature it requires.
struct FlashDesc {
  std::vector<formats::Guid> capsuleGuids;
  std::optional<std::string> trustedCertificate;  // a PEM file
};

struct FirmwareDescription {
  std::optional<IdentityDesc> identity;
  std::optional<AcpiDesc> acpi;
  SmmDesc smm;
  VariablesDesc variables;
  FlashDesc flash;
};

}  // namespace trevlo::board::description
