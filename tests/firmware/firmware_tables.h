#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trevlo::firmware::test {

// --- ACPI tables as a firmware builds them ---------------------------------------------------
// An RSDP: 36 bytes, checksum over the first 20; Revision 0 or 2 with the given Length.
std::vector<std::uint8_t> Rsdp(std::uint32_t rsdtAddress, std::uint8_t revision = 0,
                               std::uint32_t length = 36);
// A table: the standard 36-byte header (signature, Length = 36 + payload unless given,
// checksum, creator id and revision) followed by the payload.
std::vector<std::uint8_t> Table(std::string_view signature, std::span<const std::uint8_t> payload,
                                std::uint32_t creatorId = 0x4C565254,
                                std::uint32_t creatorRevision = 1);
// An RSDT listing the addresses.
std::vector<std::uint8_t> Rsdt(const std::vector<std::uint32_t>& entries);
// A 116-byte FADT with FIRMWARE_CTRL, DSDT and SMI_CMD set.
std::vector<std::uint8_t> Fadt(std::uint32_t facs, std::uint32_t dsdt, std::uint32_t smiCmd);
// A 64-byte FACS.
std::vector<std::uint8_t> Facs();
// Sets the header's Length field (bytes 4..7) and fixes its checksum.
void SetLength(std::vector<std::uint8_t>& table, std::uint32_t length);

}  // namespace trevlo::firmware::test
