/*
 * Maps the 64-byte identity record to fields and back, maintains its checksum and renders its text
 * forms. Decode accepts any 64 bytes; HasSignature and CheckSumOk are separate tests. Encode
 * writes CheckSum as it stands, so FixCheckSum has to follow the last field change.
 */
#include "formats/identity_record.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "formats/little_endian.h"

namespace trevlo::formats {
namespace {

template <std::size_t N>
void LoadChars(std::span<const std::uint8_t> bytes, std::size_t offset, std::array<char, N>& out) {
  for (std::size_t i = 0; i < N; ++i)
    out[i] = static_cast<char>(bytes[offset + i]);
}

template <std::size_t N>
void StoreChars(std::span<std::uint8_t> bytes, std::size_t offset, const std::array<char, N>& in) {
  for (std::size_t i = 0; i < N; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(in[i]);
}

// The 0u start value makes the sum an unsigned int, and the cast keeps its low 8 bits. 64 bytes of
// 255 reach only 16320, so the sum cannot overflow.
std::uint8_t Sum8(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

}  // namespace

IdentityRecord IdentityRecord::Decode(std::span<const std::uint8_t, kSize> bytes) {
  IdentityRecord r;
  LoadChars(bytes, 0x00, r.Signature);
  r.Version = bytes[0x08];
  r.Size = bytes[0x09];
  LoadChars(bytes, kModelNameOffset, r.ModelName);
  r.PhaseCode = static_cast<char>(bytes[0x2A]);
  r.MajorVersion = bytes[kMajorVersionOffset];
  r.MinorVersion = bytes[kMinorVersionOffset];
  r.Revison = static_cast<char>(bytes[0x2D]);
  r.Year = LoadLe16(bytes, 0x2E);
  r.Month = bytes[0x30];
  r.Day = bytes[0x31];
  LoadChars(bytes, 0x32, r.Tag);
  r.MinMajorVersion = bytes[0x37];
  r.MinMinorVersion = bytes[0x38];
  // Reserved is carried along so that Encode reproduces all 64 bytes and the checksum still holds.
  std::copy_n(bytes.begin() + 0x39, r.Reserved.size(), r.Reserved.begin());
  r.CheckSum = bytes[0x3F];
  return r;
}

std::array<std::uint8_t, IdentityRecord::kSize> IdentityRecord::Encode() const {
  std::array<std::uint8_t, kSize> bytes{};
  StoreChars(bytes, 0x00, Signature);
  bytes[0x08] = Version;
  bytes[0x09] = Size;
  StoreChars(bytes, kModelNameOffset, ModelName);
  bytes[0x2A] = static_cast<std::uint8_t>(PhaseCode);
  bytes[kMajorVersionOffset] = MajorVersion;
  bytes[kMinorVersionOffset] = MinorVersion;
  bytes[0x2D] = static_cast<std::uint8_t>(Revison);
  StoreLe16(bytes, 0x2E, Year);
  bytes[0x30] = Month;
  bytes[0x31] = Day;
  StoreChars(bytes, 0x32, Tag);
  bytes[0x37] = MinMajorVersion;
  bytes[0x38] = MinMinorVersion;
  std::copy(Reserved.begin(), Reserved.end(), bytes.begin() + 0x39);
  bytes[0x3F] = CheckSum;
  return bytes;
}

bool IdentityRecord::CheckSumOk(std::span<const std::uint8_t, kSize> bytes) {
  return Sum8(bytes) == 0;
}

bool IdentityRecord::CheckSumOk() const {
  return CheckSumOk(Encode());
}

void IdentityRecord::FixCheckSum() {
  // The old value must be cleared first, or it would count in the sum. A remaining sum of 0x34
  // gives 0xCC; a sum of 0 gives 0x100, which the cast turns into 0.
  CheckSum = 0;
  CheckSum = static_cast<std::uint8_t>(0x100 - Sum8(Encode()));
}

bool IdentityRecord::HasSignature() const {
  // The explicit length is needed because Signature has no terminator.
  return std::string_view(Signature.data(), Signature.size()) == kSignature;
}

void IdentityRecord::SetSignature() {
  std::copy(kSignature.begin(), kSignature.end(), Signature.begin());
}

std::string IdentityRecord::ModelNameText() const {
  // Without a NUL, find returns the array's end and all 32 characters are used.
  const auto end = std::find(ModelName.begin(), ModelName.end(), '\0');
  return std::string(ModelName.begin(), end);
}

bool IdentityRecord::SetModelName(std::string_view text) {
  if (text.size() > ModelName.size())
    return false;
  // Clearing the whole field first removes the tail of a longer earlier name.
  ModelName.fill('\0');
  std::copy(text.begin(), text.end(), ModelName.begin());
  return true;
}

// Both are C texts: a NUL among the fields (a PhaseCode of 0) ends them there.
std::string IdentityRecord::VersionText() const {
  char text[32];
  // Two digits is a minimum width: a MinorVersion of 123 prints all three. The longest result has
  // 9 characters, well within the buffer.
  if (Revison == '0' || Revison == '\0')
    std::snprintf(text, sizeof text, "%c%d.%02d", PhaseCode, MajorVersion, MinorVersion);
  else
    std::snprintf(text, sizeof text, "%c%d.%02d%c", PhaseCode, MajorVersion, MinorVersion, Revison);
  return text;
}

std::string IdentityRecord::DateText() const {
  char text[32];
  // The numbers are printed without a calendar check, so a zeroed record gives "0/00/00".
  std::snprintf(text, sizeof text, "%d/%02d/%02d", Year, Month, Day);
  return text;
}

}  // namespace trevlo::formats
