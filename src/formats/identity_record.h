#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trevlo::formats {

// The firmware's identity record: which board model a firmware image is for, its project
// version and date, and the lowest version it accepts as an update. The running firmware
// carries it in the legacy firmware area; a flash package carries the new image's copy.
//
//   offset size field            contents
//   0x00   8    Signature        "$CN1368$", no terminator
//   0x08   1    Version          record format version
//   0x09   1    Size             record size in bytes (the record is always read as 64)
//   0x0A   32   ModelName        ASCII, NUL-padded; no terminator when all 32 bytes are used
//   0x2A   1    PhaseCode        ASCII character that opens the version text
//   0x2B   1    MajorVersion     project major version
//   0x2C   1    MinorVersion     project minor version
//   0x2D   1    Revison          ASCII character closing the version text; '0' or NUL: none
//   0x2E   2    Year             u16, full year
//   0x30   1    Month
//   0x31   1    Day
//   0x32   5    Tag              ASCII, no terminator
//   0x37   1    MinMajorVersion  lowest MajorVersion accepted as an update
//   0x38   1    MinMinorVersion  lowest MinorVersion accepted as an update
//   0x39   6    Reserved
//   0x3F   1    CheckSum         makes the 8-bit sum of all 64 bytes 0
struct IdentityRecord {
  static constexpr std::size_t kSize = 64;
  static constexpr std::string_view kSignature = "$CN1368$";
  static constexpr std::size_t kModelNameOffset = 0x0A;
  static constexpr std::size_t kModelNameSize = 32;
  static constexpr std::size_t kMajorVersionOffset = 0x2B;
  static constexpr std::size_t kMinorVersionOffset = 0x2C;

  std::array<char, 8> Signature{};
  std::uint8_t Version = 0;
  std::uint8_t Size = 0;
  std::array<char, kModelNameSize> ModelName{};
  char PhaseCode = 0;
  std::uint8_t MajorVersion = 0;
  std::uint8_t MinorVersion = 0;
  // `Revison` is the record's own field name, spelt so on purpose.
  char Revison = 0;
  std::uint16_t Year = 0;
  std::uint8_t Month = 0;
  std::uint8_t Day = 0;
  std::array<char, 5> Tag{};
  std::uint8_t MinMajorVersion = 0;
  std::uint8_t MinMinorVersion = 0;
  std::array<std::uint8_t, 6> Reserved{};
  std::uint8_t CheckSum = 0;

  static IdentityRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  std::array<std::uint8_t, kSize> Encode() const;

  // True when the 8-bit sum of the 64 bytes is 0.
  static bool CheckSumOk(std::span<const std::uint8_t, kSize> bytes);
  bool CheckSumOk() const;
  // Sets CheckSum so that the encoded record sums to 0.
  void FixCheckSum();

  bool HasSignature() const;
  void SetSignature();
  // ModelName up to its first NUL (at most 32 characters).
  std::string ModelNameText() const;
  // Copies text into ModelName, NUL-padded; false (nothing changed) when it is longer than 32.
  bool SetModelName(std::string_view text);
  // The firmware version as every program shows it: PhaseCode, MajorVersion, a dot and
  // MinorVersion in two digits, then Revison unless it is '0' or NUL ("L1.05", "L1.05A").
  std::string VersionText() const;
  // The date as every program shows it: "Year/MM/DD" ("2026/03/15").
  std::string DateText() const;

  friend bool operator==(const IdentityRecord&, const IdentityRecord&) = default;
};

}  // namespace trevlo::formats
