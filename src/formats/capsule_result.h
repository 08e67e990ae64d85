#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/guid.h"

namespace trevlo::formats {

// EFI_TIME, 16 bytes:
//   offset size field
//   0      2    Year (1900-9999)
//   2      1    Month (1-12)       3 1 Day (1-31)
//   4      1    Hour (0-23)        5 1 Minute (0-59)     6 1 Second (0-59)
//   7      1    Pad1
//   8      4    Nanosecond
//   12     2    TimeZone: minutes from UTC (-1440..1440), or 0x07FF when unspecified
//   14     1    Daylight           15 1 Pad2
struct EfiTime {
  static constexpr std::size_t kSize = 16;
  static constexpr std::int16_t kUnspecifiedTimeZone = 0x07FF;

  std::uint16_t Year = 0;
  std::uint8_t Month = 0;
  std::uint8_t Day = 0;
  std::uint8_t Hour = 0;
  std::uint8_t Minute = 0;
  std::uint8_t Second = 0;
  std::uint32_t Nanosecond = 0;
  std::int16_t TimeZone = kUnspecifiedTimeZone;
  std::uint8_t Daylight = 0;

  // The UTC time of a calendar time (seconds since 1970), TimeZone 0.
  static EfiTime FromUnixTime(std::int64_t seconds);
  // "2027-01-03T22:50:07Z", "...+01:00" with a time zone, no suffix when it is unspecified.
  std::string Text() const;
  // True when every field lies in its range.
  bool Valid() const;

  friend bool operator==(const EfiTime&, const EfiTime&) = default;
};

// The outcome of a flash at the firmware's start-up, as the firmware records it in the UEFI
// capsule result variables under EFI_CAPSULE_REPORT_GUID: a ring of kRingSize entries
// "Capsule0000".."Capsule0003", "CapsuleLast" naming the entry written last (UCS-2, 11 code
// units, no terminator) and "CapsuleMax" naming the ring's last entry. Every multi-byte field
// little-endian, packed:
//
//   EFI_CAPSULE_RESULT_VARIABLE_HEADER (48 bytes)
//   0      4    VariableTotalSize  u32, the whole data's size, trailer included
//   4      4    Reserved           0
//   8      16   CapsuleGuid        the capsule header's GUID; zero when not read that far
//   24     16   CapsuleProcessed   EFI_TIME
//   40     8    CapsuleStatus      EFI_STATUS: 0, kDeviceError or kAborted
//   the trailer this system adds (46 + n bytes)
//   48     8    Signature          "TRVLRSLT"
//   56     2    TrailerVersion     1
//   58     1    Outcome            1 flashed, 2 refused
//   59     1    Reserved           0
//   60     16   VersionBefore      ASCII, NUL-padded ("L1.00"; all zero without a record)
//   76     16   VersionAfter       the same form
//   92     2    ReasonLength       n, at most kMaxReasonLength
//   94     n    Reason             printable ASCII, no terminator; empty when flashed
struct CapsuleResult {
  // EFI_CAPSULE_REPORT_GUID {39B68C46-F7FB-441B-B6EC-16B0F69821F3}
  static constexpr Guid kReportGuid{{0x46, 0x8C, 0xB6, 0x39, 0xFB, 0xF7, 0x1B, 0x44, 0xB6, 0xEC,
                                     0x16, 0xB0, 0xF6, 0x98, 0x21, 0xF3}};
  // EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS
  static constexpr std::uint32_t kAttributes = 7;
  static constexpr std::string_view kLastName = "CapsuleLast";
  static constexpr std::string_view kMaxName = "CapsuleMax";
  static constexpr unsigned kRingSize = 4;

  static constexpr std::size_t kHeaderSize = 48;
  static constexpr std::size_t kTrailerOffset = kHeaderSize;
  static constexpr std::size_t kReasonOffset = 94;
  static constexpr std::size_t kVersionSize = 16;
  static constexpr std::size_t kMaxReasonLength = 1024;
  static constexpr std::size_t kMaxSize = kReasonOffset + kMaxReasonLength;
  static constexpr std::string_view kTrailerSignature = "TRVLRSLT";
  static constexpr std::uint16_t kTrailerVersion = 1;

  // The EFI_STATUS values the firmware records.
  static constexpr std::uint64_t kSuccess = 0;
  static constexpr std::uint64_t kDeviceError = 0x8000000000000007ull;
  static constexpr std::uint64_t kAborted = 0x8000000000000015ull;

  enum class Outcome : std::uint8_t { kFlashed = 1, kRefused = 2 };

  Guid CapsuleGuid;
  EfiTime CapsuleProcessed;
  std::uint64_t CapsuleStatus = kSuccess;
  // False for a result another capsule's processing left (no trailer of this system's, or
  // one of a later version): only the header's fields are known then.
  bool hasTrailer = true;
  Outcome outcome = Outcome::kFlashed;
  std::string versionBefore;
  std::string versionAfter;
  std::string reason;

  // The data with the trailer. A version is cut to 16 bytes and the reason to
  // kMaxReasonLength; a byte that is not printable ASCII becomes '?'.
  std::vector<std::uint8_t> Encode() const;
  // Decodes a result variable's data: a header whose VariableTotalSize is the data's size,
  // and, when the Signature is there, a whole trailer of version 1. Nothing, with the
  // reason in `problem`, for data that is not such a result.
  static std::optional<CapsuleResult> Decode(std::span<const std::uint8_t> data,
                                             std::string& problem);

  // "Capsule0003" for index 3 (four upper-case hexadecimal digits).
  static std::string EntryName(unsigned index);
  // The index a "CapsuleNNNN" name gives (either letter case), nothing for any other name.
  static std::optional<unsigned> EntryIndex(std::string_view name);
  // A name as the CapsuleLast and CapsuleMax variables hold it: UCS-2 code units, no
  // terminator; and back (nothing when the data is no whole number of 8-bit code units).
  static std::vector<std::uint8_t> NameData(std::string_view name);
  static std::optional<std::string> NameFromData(std::span<const std::uint8_t> data);

  // "EFI_SUCCESS", "EFI_ABORTED", ..., or the value in hexadecimal.
  static std::string StatusName(std::uint64_t status);
  // "flashed", "refused", or for a result without a trailer "succeeded" / "failed".
  std::string OutcomeText() const;
};

}  // namespace trevlo::formats
