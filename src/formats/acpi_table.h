#pragma once

#include <cstdint>
#include <string_view>

namespace trevlo::formats {

// The ACPI records the firmware leaves in memory and the system reads, by the offsets of
// their fields (multi-byte fields little-endian).

// The root pointer, found on a 16-byte boundary in the legacy firmware area:
//   offset size field
//   0      8    signature "RSD PTR "
//   8      1    checksum: the first 20 bytes sum to 0
//   9      6    OEM ID
//   15     1    revision: 0 for the 20-byte form, 2 or more for the 36-byte form
//   16     4    RSDT address
//   20     4    length (36-byte form)
//   24     8    XSDT address (36-byte form)
//   32     1    extended checksum: all 36 bytes sum to 0 (36-byte form)
struct AcpiRsdp {
  static constexpr std::string_view kSignature = "RSD PTR ";
  static constexpr std::uint32_t kChecksum = 8;
  static constexpr std::uint32_t kOemId = 9;
  static constexpr std::uint32_t kRevision = 15;
  static constexpr std::uint32_t kRsdtAddress = 16;
  static constexpr std::uint32_t kLength = 20;
  static constexpr std::uint32_t kXsdtAddress = 24;
  static constexpr std::uint32_t kExtendedChecksum = 32;
  // The 20-byte form, which the first checksum covers, and the 36-byte form.
  static constexpr std::uint32_t kSize = 20;
  static constexpr std::uint32_t kExtendedSize = 36;

  // The bytes of an RSDP of `revision` (0 or 2): 20 or 36.
  static constexpr std::uint32_t SizeFor(std::uint8_t revision) {
    return revision >= 2 ? kExtendedSize : kSize;
  }
};

// The header every table but the FACS starts with:
//   offset size field
//   0      4    signature ("FACP", "DSDT", "SSDT", "RSDT", "XSDT", ...)
//   4      4    length of the whole table, header included
//   8      1    revision
//   9      1    checksum: the whole table sums to 0
//   10     6    OEM ID
//   16     8    OEM table ID
//   24     4    OEM revision
//   28     4    creator ID
//   32     4    creator revision
struct AcpiHeader {
  static constexpr std::uint32_t kSignature = 0;
  static constexpr std::uint32_t kSignatureSize = 4;
  static constexpr std::uint32_t kLength = 4;
  static constexpr std::uint32_t kRevision = 8;
  static constexpr std::uint32_t kChecksum = 9;
  static constexpr std::uint32_t kOemId = 10;
  static constexpr std::uint32_t kOemIdSize = 6;
  static constexpr std::uint32_t kOemTableId = 16;
  static constexpr std::uint32_t kOemTableIdSize = 8;
  static constexpr std::uint32_t kOemRevision = 24;
  static constexpr std::uint32_t kCreatorId = 28;
  static constexpr std::uint32_t kCreatorIdSize = 4;
  static constexpr std::uint32_t kCreatorRevision = 32;
  static constexpr std::uint32_t kSize = 36;
};

// The FADT's fields that the board fills and the system reads, by their offsets from the
// table's start (behind the header).
struct AcpiFadt {
  static constexpr std::uint32_t kFirmwareCtrl = 36;  // the FACS's address
  static constexpr std::uint32_t kDsdt = 40;
  static constexpr std::uint32_t kSciInt = 46;
  static constexpr std::uint32_t kSmiCmd = 48;
  static constexpr std::uint32_t kAcpiEnable = 52;
  static constexpr std::uint32_t kAcpiDisable = 53;
  static constexpr std::uint32_t kCentury = 108;        // the RTC's century register
  static constexpr std::uint32_t kXFirmwareCtrl = 132;  // 64-bit, revision 3 on
  static constexpr std::uint32_t kXDsdt = 140;          // 64-bit, revision 3 on
  // A revision 1 table and a revision 4 table.
  static constexpr std::uint32_t kSize = 116;
  static constexpr std::uint32_t kRevision4Size = 244;
};

// The FACS has no standard header: its signature and length only.
struct AcpiFacs {
  static constexpr std::uint32_t kSignature = 0;
  static constexpr std::uint32_t kLength = 4;
  static constexpr std::uint32_t kSize = 64;
};

}  // namespace trevlo::formats
