#pragma once

#include <cstdint>
#include <span>

#include "base/dyn_string.h"
#include "formats/identity_record.h"
#include "formats/identity_record_search.h"
#include "hw/hardware_access.h"

namespace trevlo::firmware {

// The board check and the running firmware's identity record.
//
// The board is one of the maker's when some PCI function carries BoardVendorId as its
// subsystem vendor. The running firmware carries an IdentityRecord ("$CN1368$", 64 bytes
// summing to 0) in the legacy firmware area; the first occurrence with a valid checksum at
// or above 0xE0000 is taken. Construction does all the work; callers read the fields.
//
// Hardware is reached only through HardwareAccess: PciReadDword, PciReadByte and PciReadWord
// on the port path for the board check, MemSearch (byte steps, with a skip count) and
// MemReadBlock for the record.
class PlatformIdentity {
 public:
  // The PCI subsystem vendor identifier of the maker's boards, a build setting
  // (TREVLO_BOARD_VENDOR_ID).
  static const std::uint16_t BoardVendorId;

  static constexpr std::uint32_t kRecordSearchStart = formats::kIdentitySearchStart;
  static constexpr std::uint32_t kRecordSearchLength = formats::kIdentitySearchLength;
  // Capacity of the four texts before they are assigned.
  static constexpr int kTextCapacity = 512;

  // Runs CheckBoard and, on one of the maker's boards, LocateRecord; fills the texts and the
  // minimum versions when a record was found.
  explicit PlatformIdentity(hw::HardwareAccess& hardware);

  PlatformIdentity(const PlatformIdentity&) = delete;
  PlatformIdentity& operator=(const PlatformIdentity&) = delete;

  // True when some PCI function carries BoardVendorId at register 0x2C. Buses 0..255 and
  // devices 0..31; functions 1..7 only where function 0's header type has bit 7 set.
  bool CheckBoard();
  // Searches 0xE0000 upward for the signature and copies each occurrence in turn into
  // destination until one sums to 0. False when none does; destination then holds the last
  // occurrence tried, if any.
  bool LocateRecord(formats::IdentityRecord& destination);
  // True when the 8-bit sum of the 64 bytes is 0.
  static bool RecordChecksumOk(std::span<const std::uint8_t, formats::IdentityRecord::kSize> bytes);

  // --- Fields, in order -------------------------------------------------------------------
  // Result of CheckBoard.
  bool boardMatches = false;
  // Result of LocateRecord; false when the board did not match.
  bool recordFound = false;
  // ModelName up to its first NUL, without leading and trailing blanks.
  base::DynString rawModelName{kTextCapacity};
  // rawModelName without trailing dots.
  base::DynString modelName{kTextCapacity};
  // PhaseCode, major version, minor version with at least two digits, and Revison unless
  // it is '0' or NUL: "L2.05", "L2.05A". A formatted text (declared length 512).
  base::DynString versionText{kTextCapacity};
  // Year/Month/Day, "2013/01/09". A formatted text (declared length 512).
  base::DynString dateText{kTextCapacity};
  std::uint16_t minMajorVersion = 0;
  std::uint16_t minMinorVersion = 0;
  // The 64 bytes last read from memory.
  formats::IdentityRecord record;

 private:
  hw::HardwareAccess& hardware;
};

}  // namespace trevlo::firmware
