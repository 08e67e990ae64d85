/*
 * Builds byte images of ACPI tables for tests to place in a board's memory. The RSDT and FADT
 * builders only prepare a payload; the common table builder adds the header, then sets length and
 * checksum last so that all bytes sum to zero modulo 256. The RSDP and FACS are laid out by hand
 * because their headers differ. Addresses are merely stored, so the caller must put each table
 * where the others point.
 */
#include "firmware_tables.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "formats/little_endian.h"

namespace trevlo::firmware::test {

namespace {

std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

void FixChecksum(std::vector<std::uint8_t>& table) {
  // The old checksum must not count in the new sum. A sum of 0x34 gives 0xCC; a sum of 0 gives
  // 0x100, which the cast turns into 0.
  table[9] = 0;
  table[9] = static_cast<std::uint8_t>(0x100 - Sum(table));
}

}  // namespace

std::vector<std::uint8_t> Rsdp(std::uint32_t rsdtAddress, std::uint8_t revision,
                               std::uint32_t length) {
  std::vector<std::uint8_t> rsdp(36, 0);
  std::copy_n("RSD PTR ", 8, rsdp.begin());
  std::copy_n("TREVLO", 6, rsdp.begin() + 9);
  rsdp[15] = revision;
  formats::StoreLe32(rsdp, 16, rsdtAddress);
  formats::StoreLe32(rsdp, 20, length);
  rsdp[8] = static_cast<std::uint8_t>(0x100 - Sum(std::span(rsdp).first(20)));
  // Covers all 36 bytes, so it has to follow the first checksum in byte 8.
  rsdp[32] = static_cast<std::uint8_t>(0x100 - Sum(rsdp));
  return rsdp;
}

std::vector<std::uint8_t> Table(std::string_view signature, std::span<const std::uint8_t> payload,
                                std::uint32_t creatorId, std::uint32_t creatorRevision) {
  std::vector<std::uint8_t> table(36, 0);
  std::copy_n(signature.begin(), std::min<std::size_t>(signature.size(), 4), table.begin());
  table[8] = 1;
  std::copy_n("TREVLO", 6, table.begin() + 10);
  formats::StoreLe32(table, 28, creatorId);
  formats::StoreLe32(table, 32, creatorRevision);
  table.insert(table.end(), payload.begin(), payload.end());
  SetLength(table, static_cast<std::uint32_t>(table.size()));
  return table;
}

std::vector<std::uint8_t> Rsdt(const std::vector<std::uint32_t>& entries) {
  std::vector<std::uint8_t> payload(entries.size() * 4);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    formats::StoreLe32(payload, 4 * i, entries[i]);
  }
  return Table("RSDT", payload);
}

std::vector<std::uint8_t> Fadt(std::uint32_t facs, std::uint32_t dsdt, std::uint32_t smiCmd) {
  std::vector<std::uint8_t> payload(116 - 36, 0);
  // Offsets are written as table offset minus the 36-byte header: SMI_CMD at 48 lands at payload
  // byte 12.
  formats::StoreLe32(payload, 36 - 36, facs);
  formats::StoreLe32(payload, 40 - 36, dsdt);
  formats::StoreLe32(payload, 48 - 36, smiCmd);
  return Table("FACP", payload);
}

std::vector<std::uint8_t> Facs() {
  std::vector<std::uint8_t> facs(64, 0);
  std::copy_n("FACS", 4, facs.begin());
  formats::StoreLe32(facs, 4, 64);
  return facs;
}

// Changes the field only; the vector keeps its size and is summed whole.
void SetLength(std::vector<std::uint8_t>& table, std::uint32_t length) {
  formats::StoreLe32(table, 4, length);
  FixChecksum(table);
}

}  // namespace trevlo::firmware::test
