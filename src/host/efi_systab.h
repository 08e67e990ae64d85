#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace trevlo::host {

// The kernel's view of the EFI system table's configuration entries,
// /sys/firmware/efi/systab: lines "NAME=0xADDRESS" ("ACPI20=0x1eb7e014", "ACPI=0x1eb7e000",
// "SMBIOS=..."). The file is read bounded (kMaxSystabSize; the kernel writes a few lines).
inline constexpr std::size_t kMaxSystabSize = 4096;

// The RSDP's address as the table gives it: the ACPI 2.0 entry, else the ACPI 1.0 entry;
// nothing when neither line is there or its number does not parse (hexadecimal with 0x, as
// the kernel writes it, 1 to 16 digits, nothing behind it). Only lines ended by a line feed
// count, so a file cut short gives no part of a number.
std::optional<std::uint64_t> RsdpFromSystab(std::string_view text);

}  // namespace trevlo::host
