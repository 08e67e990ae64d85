// The operations of AcpiTables that the tool itself does not use: entries by index, the
// search for further SSDTs, the sleep-state package, and the printed entry.
#include <algorithm>
#include <cstdio>
#include <string>

#include "firmware/acpi_tables.h"
#include "formats/little_endian.h"

namespace trevlo::firmware {

namespace {

constexpr std::uint32_t kPageSize = 256;
constexpr std::uint32_t kAlignment = 16;
constexpr std::uint32_t kLengthOffset = formats::AcpiHeader::kLength;
constexpr std::uint32_t kCreatorIdOffset = formats::AcpiHeader::kCreatorId;
constexpr std::uint32_t kCreatorRevisionOffset = formats::AcpiHeader::kCreatorRevision;
constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;
// DSDT windows: 256 bytes read, the pattern compared at the first 240 positions, so that
// consecutive windows overlap by 16 bytes.
constexpr std::uint32_t kWindowStep = 240;
constexpr std::uint8_t kAmlPackageOp = 0x12;
constexpr std::uint32_t kRevisionOffset = formats::AcpiHeader::kRevision;
// PackageOp, a package length of up to 4 bytes, the element count, two 5-byte integers.
constexpr std::size_t kSleepPackageBytes = 1 + 4 + 1 + 2 * 5;

}  // namespace

bool AcpiTables::GetEntry(std::int16_t index, std::uint32_t& address, std::uint32_t& length) const {
  const AcpiTableEntry* entry = Tables.At(index);
  if (entry == nullptr) {
    return false;
  }
  address = entry->Address;
  length = entry->Length;
  return true;
}

void AcpiTables::ScanSsdts(std::span<const std::uint8_t, kHeaderLength> header) {
  std::copy(header.begin(), header.end(), HeaderTemplate.begin());
  const std::uint32_t creatorId = formats::LoadLe32(HeaderTemplate, kCreatorIdOffset);
  const std::uint32_t creatorRevision = formats::LoadLe32(HeaderTemplate, kCreatorRevisionOffset);
  const std::uint64_t start =
      (std::uint64_t{DsdtAddress} + formats::LoadLe32(HeaderTemplate, kLengthOffset)) &
      ~std::uint64_t{kAlignment - 1};
  std::array<std::uint8_t, kPageSize> block{};
  std::array<std::uint8_t, kHeaderLength> found{};
  for (std::uint32_t b = 0; b < kSsdtScanBlocks; ++b) {
    const std::uint64_t blockAddress = start + std::uint64_t{b} * kPageSize;
    // The scan stays inside the 4 GiB address space.
    if (blockAddress + kPageSize > kAddressSpaceEnd) {
      return;
    }
    hardware.MemReadPage(static_cast<std::uint32_t>(blockAddress), block);
    for (std::uint32_t p = 0; p < kPageSize / kAlignment; ++p) {
      const auto at = block.begin() + static_cast<long>(p * kAlignment);
      if (!std::equal(at, at + 4, "SSDT")) {
        continue;
      }
      const std::uint64_t candidate = blockAddress + std::uint64_t{p} * kAlignment;
      if (candidate + kHeaderLength > kAddressSpaceEnd) {
        continue;
      }
      hardware.MemReadBlock(static_cast<std::uint32_t>(candidate), found);
      if (formats::LoadLe32(found, kCreatorRevisionOffset) == creatorRevision &&
          formats::LoadLe32(found, kCreatorIdOffset) == creatorId &&
          !Append(static_cast<std::uint32_t>(candidate), formats::LoadLe32(found, kLengthOffset))) {
        return;
      }
    }
  }
}

bool AcpiTables::FindSleepPackage(char state, SleepPackage& result) {
  const std::array<std::uint8_t, 5> pattern = {'_', 'S', static_cast<std::uint8_t>(state), '_',
                                               kAmlPackageOp};
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  if (!FindEntry("DSDT", address, length) || length > maxTableLength) {
    return false;
  }
  const std::uint32_t windows = (length + kWindowStep - 1) / kWindowStep;
  std::array<std::uint8_t, kPageSize> window{};
  for (std::uint32_t k = 0; k < windows; ++k) {
    const std::uint64_t windowAddress = std::uint64_t{address} + std::uint64_t{k} * kWindowStep;
    // The windows stay inside the 4 GiB address space.
    if (windowAddress + kPageSize > kAddressSpaceEnd) {
      return false;
    }
    hardware.MemReadPage(static_cast<std::uint32_t>(windowAddress), window);
    for (std::uint32_t q = 0; q < kWindowStep; ++q) {
      const auto at = window.begin() + static_cast<long>(q);
      if (!std::equal(pattern.begin(), pattern.end(), at)) {
        continue;
      }
      // The package from its opcode, as far as the table reaches: enough for its length,
      // its element count and two integers of the widest encoding.
      const std::uint64_t package = windowAddress + q + (pattern.size() - 1);
      const std::uint64_t reach = std::min(std::uint64_t{address} + length, kAddressSpaceEnd);
      std::array<std::uint8_t, kSleepPackageBytes> bytes{};
      std::size_t available = 0;
      if (package < reach)
        available =
            static_cast<std::size_t>(std::min<std::uint64_t>(kSleepPackageBytes, reach - package));
      hardware.MemReadBlock(static_cast<std::uint32_t>(package), std::span(bytes).first(available));
      const bool wideIntegers = hardware.MemReadByte(address + kRevisionOffset) >= 2;
      result = DecodeSleepPackage(std::span(bytes).first(available), wideIntegers);
      return true;
    }
  }
  return false;
}

void AcpiTables::PrintEntry(platform::Console& console, const base::DynString& name,
                            const AcpiTableEntry& entry) const {
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, " - Address: %08X, Size:%08X\n\r", entry.Address,
                entry.Length);
  std::string line(name.View());
  line += numbers;
  console.Write(line);
}

}  // namespace trevlo::firmware
