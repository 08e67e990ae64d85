#include "firmware/acpi_tables.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "formats/little_endian.h"

namespace trevlo::firmware {

namespace {

constexpr std::string_view kRsdpSignature = formats::AcpiRsdp::kSignature;
constexpr std::uint32_t kRsdpPositions = 16;
constexpr std::uint32_t kRsdpAlignment = 16;
constexpr std::uint32_t kRsdpChecksumLength = formats::AcpiRsdp::kSize;
constexpr std::uint32_t kRsdpRevisionOffset = formats::AcpiRsdp::kRevision;
constexpr std::uint32_t kRsdtAddressOffset = formats::AcpiRsdp::kRsdtAddress;
constexpr std::uint32_t kRsdpLengthOffset = formats::AcpiRsdp::kLength;
constexpr std::uint32_t kXsdtAddressOffset = formats::AcpiRsdp::kXsdtAddress;
constexpr std::uint32_t kLengthOffset = formats::AcpiHeader::kLength;
constexpr std::uint32_t kPageSize = 256;
// One past the last 32-bit address, which itself needs a 64-bit type.
constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;

// The header's first four bytes as a four-character string, for comparison with a
// signature (equal only when the signature has four characters too).
base::DynString SignatureOf(std::span<const std::uint8_t> header) {
  return base::DynString(reinterpret_cast<const char*>(header.data()), 4);
}

bool HasSignature(std::span<const std::uint8_t> header, const char* signature) {
  return SignatureOf(header).Equals(base::DynString(signature));
}

}  // namespace

AcpiTables::AcpiTables(hw::HardwareAccess& hardwareAccess, std::uint32_t maxLength)
    : hardware(hardwareAccess), maxTableLength(maxLength) {
  RsdpFound = FindRsdp();
  if (RsdpFound) {
    WalkTables();
  }
}

AcpiTables::~AcpiTables() {
  ReleaseEntries();
}

void AcpiTables::ReleaseEntries() {
  while (Tables.Count() != 0) {
    delete Tables.At(0);
    Tables.RemoveAt(0);
  }
  // The entry it pointed to may have just been deleted, so Current must not return it.
  CurrentEntry = nullptr;
}

// Valid bytes add up to 0 modulo 256: a sum of 0x300 passes, 0x301 does not.
bool AcpiTables::Checksum(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u)) == 0;
}

bool AcpiTables::Append(std::uint32_t address, std::uint32_t length) {
  if (Tables.Count() >= kMaxEntries) {
    return false;
  }
  auto* entry = new (std::nothrow) AcpiTableEntry{address, length};
  if (entry == nullptr) {
    return false;
  }
  if (!Tables.PushBack(entry)) {
    // The list did not take the entry, so nothing else would release it.
    delete entry;
    return false;
  }
  return true;
}

AcpiTables::Copy AcpiTables::CopyTable(std::uint32_t address, std::uint32_t length) {
  Copy copy;
  if (length > maxTableLength || std::uint64_t{address} + length > kAddressSpaceEnd) {
    return copy;
  }
  // One byte more than the table, so that an empty table still has a buffer.
  copy.bytes.reset(new (std::nothrow) std::uint8_t[std::size_t{length} + 1]);
  if (copy.bytes) {
    copy.size = length;
    hardware.MemReadBlock(address, std::span<std::uint8_t>(copy.bytes.get(), length));
  }
  return copy;
}

bool AcpiTables::FindRsdp() {
  std::array<std::uint8_t, kPageSize> block{};
  std::array<std::uint8_t, kHeaderLength> rsdp{};
  for (std::uint32_t b = 0; b < kSearchBlocks; ++b) {
    const std::uint32_t blockAddress = kSearchStart + b * kPageSize;
    hardware.MemReadPage(blockAddress, block);
    for (std::uint32_t p = 0; p < kRsdpPositions; ++p) {
      const auto at = block.begin() + static_cast<long>(p * kRsdpAlignment);
      if (!std::equal(kRsdpSignature.begin(), kRsdpSignature.end(), at)) {
        continue;
      }
      const std::uint32_t candidate = blockAddress + p * kRsdpAlignment;
      hardware.MemReadBlock(candidate, rsdp);
      if (!Checksum(std::span(rsdp).first(kRsdpChecksumLength))) {
        continue;
      }
      return TakeRsdp(candidate, rsdp);
    }
  }
  // Where the legacy area holds none, the platform's firmware may tell where the RSDP lies
  // (a UEFI machine's configuration table); it passes the same checks, wherever it lies.
  const std::optional<std::uint64_t> told = hardware.FirmwareRsdpAddress();
  if (!told || *told + kHeaderLength > kAddressSpaceEnd) {
    return false;
  }
  const auto candidate = static_cast<std::uint32_t>(*told);
  hardware.MemReadBlock(candidate, rsdp);
  if (!std::equal(kRsdpSignature.begin(), kRsdpSignature.end(), rsdp.begin()) ||
      !Checksum(std::span(rsdp).first(kRsdpChecksumLength))) {
    return false;
  }
  rsdpSource = RsdpSource::kFirmwareTable;
  return TakeRsdp(candidate, rsdp);
}

bool AcpiTables::TakeRsdp(std::uint32_t address, std::span<const std::uint8_t> rsdp) {
  const bool extended = rsdp[kRsdpRevisionOffset] != 0;
  const std::uint32_t length =
      extended ? formats::LoadLe32(rsdp, kRsdpLengthOffset) : kRsdpChecksumLength;
  std::uint32_t root = formats::LoadLe32(rsdp, kRsdtAddressOffset);
  // Only an RSDP without an RSDT leads to the XSDT, and only to one below 4 GiB.
  if (root == 0 && extended) {
    const std::uint64_t xsdt = formats::LoadLe64(rsdp, kXsdtAddressOffset);
    if (xsdt + kHeaderLength <= kAddressSpaceEnd) {
      root = static_cast<std::uint32_t>(xsdt);
    }
  }
  if (!Append(address, length) || !Append(root, 0)) {
    // Without both entries there are no tables to offer.
    ReleaseEntries();
    return false;
  }
  return true;
}

void AcpiTables::WalkTables() {
  std::array<std::uint8_t, kHeaderLength> header{};
  // Addresses of the RSDTs and FADTs expanded so far (at most one per entry), and the bytes
  // their copies took.
  std::array<std::uint32_t, kMaxEntries> expanded{};
  std::size_t expandedCount = 0;
  std::uint64_t copied = 0;
  // The count is read afresh each step: entries added by the walk are walked too.
  for (std::int16_t index = 1; index < Tables.Count(); ++index) {
    AcpiTableEntry* entry = Tables.At(index);
    CurrentEntry = entry;
    hardware.MemReadBlock(entry->Address, header);
    entry->Length = formats::LoadLe32(header, kLengthOffset);
    const bool rsdt = HasSignature(header, "RSDT");
    // The XSDT only as the root an RSDP without an RSDT names (entry 1).
    const bool xsdt = index == 1 && HasSignature(header, "XSDT");
    if (!rsdt && !xsdt && !HasSignature(header, "FACP")) {
      continue;
    }
    // A table met again is not expanded again, so no memory content can make the walk go
    // round in circles; and the walk copies no more than maxTableLength bytes in all.
    const auto seenEnd = expanded.begin() + static_cast<long>(expandedCount);
    if (std::find(expanded.begin(), seenEnd, entry->Address) != seenEnd ||
        copied + entry->Length > maxTableLength) {
      continue;
    }
    const Copy copy = CopyTable(entry->Address, entry->Length);
    if (!copy.bytes) {
      continue;
    }
    expanded[expandedCount++] = entry->Address;
    copied += copy.size;
    const std::span<const std::uint8_t> table(copy.bytes.get(), copy.size);
    if (rsdt) {
      AddRsdtEntries(table);
    } else if (xsdt) {
      AddXsdtEntries(table);
    } else {
      AddFadtEntries(table);
    }
  }
}

void AcpiTables::AddRsdtEntries(std::span<const std::uint8_t> rsdt) {
  if (rsdt.size() < kHeaderLength) {
    return;
  }
  // The division drops an incomplete last address: 46 bytes with a 36-byte header give two
  // entries.
  const std::size_t count = (rsdt.size() - kHeaderLength) / 4;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t address = formats::LoadLe32(rsdt, kHeaderLength + 4 * i);
    // An Append that fails ends the loop, because a full list would refuse the remaining addresses
    // as well.
    if (address != 0 && !Append(address, 0)) {
      return;
    }
  }
}

void AcpiTables::AddXsdtEntries(std::span<const std::uint8_t> xsdt) {
  if (xsdt.size() < kHeaderLength) {
    return;
  }
  const std::size_t count = (xsdt.size() - kHeaderLength) / 8;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t address = formats::LoadLe64(xsdt, kHeaderLength + 8 * i);
    // A table above 4 GiB cannot be reached through 32-bit physical addresses.
    if (address != 0 && address + kHeaderLength <= kAddressSpaceEnd &&
        !Append(static_cast<std::uint32_t>(address), 0)) {
      return;
    }
  }
}

void AcpiTables::AddFadtEntries(std::span<const std::uint8_t> fadt) {
  // The DSDT field lies behind the FACS field, so a table that covers it covers both.
  if (fadt.size() < kDsdtOffset + 4) {
    return;
  }
  // Set before the entries are appended, so the address is kept even when the list has no room for
  // the DSDT.
  DsdtAddress = formats::LoadLe32(fadt, kDsdtOffset);
  if (Append(formats::LoadLe32(fadt, kFirmwareCtrlOffset), 0)) {
    Append(DsdtAddress, 0);
  }
}

// The signature comes from memory at the time of the call, but the length is the one stored when
// the list was built. "RSD " finds the RSDP, whose own signature starts with those four bytes.
bool AcpiTables::FindEntry(const char* signature, std::uint32_t& address, std::uint32_t& length) {
  const base::DynString wanted(signature);
  std::array<std::uint8_t, kHeaderLength> header{};
  for (std::int16_t i = 0; i < Tables.Count(); ++i) {
    AcpiTableEntry* entry = Tables.At(i);
    CurrentEntry = entry;
    hardware.MemReadBlock(entry->Address, header);
    if (SignatureOf(header).Equals(wanted)) {
      address = entry->Address;
      length = entry->Length;
      return true;
    }
  }
  return false;
}

std::optional<std::span<const std::uint8_t>> AcpiTables::FindTable(const char* signature) {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  if (!FindEntry(signature, address, length)) {
    return std::nullopt;
  }
  Copy copy = CopyTable(address, length);
  if (!copy.bytes) {
    return std::nullopt;
  }
  // The earlier copy is replaced only after both failure exits, so a failed call leaves the
  // caller's previous span usable, while a successful one ends it.
  TableCopy = std::move(copy);
  return std::span<const std::uint8_t>(TableCopy.bytes.get(), TableCopy.size);
}

}  // namespace trevlo::firmware
