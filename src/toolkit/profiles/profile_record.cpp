/*
 * Converts a setup profile record between its typed fields and its fixed 2128-byte little-endian
 * form, and computes the byte that balances the record's sum. Decode and Encode use the same
 * offset constants, so a field moved in one place moves in both. Decode takes the bytes as they
 * are: it neither checks the sum nor requires a terminated name, which callers test separately.
 */
#include "toolkit/profiles/profile_record.h"

#include <algorithm>

#include "formats/little_endian.h"

namespace trevlo::toolkit::profiles {

namespace {

// The field's array type sets how many bytes are copied, so offset + N must lie within `bytes`.
template <std::size_t N>
void Load(std::array<char, N>& field, std::span<const std::uint8_t> bytes, std::size_t offset) {
  for (std::size_t i = 0; i < N; ++i)
    field[i] = static_cast<char>(bytes[offset + i]);
}

template <std::size_t N>
void Store(std::span<std::uint8_t> bytes, std::size_t offset, const std::array<char, N>& field) {
  for (std::size_t i = 0; i < N; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(field[i]);
}

}  // namespace

ProfileRecord ProfileRecord::Decode(std::span<const std::uint8_t, kSize> bytes) {
  ProfileRecord record;
  Load(record.ModelName, bytes, kModelNameOffset);
  Load(record.VersionText, bytes, kVersionTextOffset);
  Load(record.DateText, bytes, kDateTextOffset);
  record.ProfileVersion = bytes[kProfileVersionOffset];
  record.CheckSum = bytes[kCheckSumOffset];
  record.DataSize = formats::LoadLe16(bytes, kDataSizeOffset);
  record.Reserved = formats::LoadLe32(bytes, kReservedOffset);
  Load(record.ProfileName, bytes, kProfileNameOffset);
  std::copy_n(bytes.begin() + kSetupDataOffset, kSetupDataSize, record.SetupData.begin());
  return record;
}

std::array<std::uint8_t, ProfileRecord::kSize> ProfileRecord::Encode() const {
  std::array<std::uint8_t, kSize> bytes{};
  Store(bytes, kModelNameOffset, ModelName);
  Store(bytes, kVersionTextOffset, VersionText);
  Store(bytes, kDateTextOffset, DateText);
  bytes[kProfileVersionOffset] = ProfileVersion;
  bytes[kCheckSumOffset] = CheckSum;
  formats::StoreLe16(bytes, kDataSizeOffset, DataSize);
  formats::StoreLe32(bytes, kReservedOffset, Reserved);
  Store(bytes, kProfileNameOffset, ProfileName);
  std::copy(SetupData.begin(), SetupData.end(), bytes.begin() + kSetupDataOffset);
  return bytes;
}

// The sum wraps at 8 bits: bytes F0 and 20 add up to 10, so the result is F0, and 10 + F0 wraps to
// 0.
std::uint8_t ProfileRecord::Checksum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (const std::uint8_t b : bytes)
    sum = static_cast<std::uint8_t>(sum + b);
  return static_cast<std::uint8_t>(0 - sum);
}

void ProfileRecord::FixCheckSum() {
  // Encode includes CheckSum, so a value left from before would be summed too; it must be 0 while
  // the balancing byte is worked out.
  CheckSum = 0;
  CheckSum = Checksum(Encode());
}

bool ProfileRecord::ProfileNameTerminated() const {
  return std::find(ProfileName.begin(), ProfileName.end(), '\0') != ProfileName.end();
}

}  // namespace trevlo::toolkit::profiles
