#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trevlo::toolkit::profiles {

// The 2128-byte exchange record of one setup profile: the setup data together with the
// identity of the board and firmware it came from. A profile leaves a store in this form
// (ProfileStore::BuildProfileRecord) and the part from ProfileNameOffset on is what
// SaveProfile takes back. Little-endian.
//
//   offset size  field           contents
//   0x000  32    ModelName       board model name, 8-bit, zero-padded (no zero when 32 long)
//   0x020  8     VersionText     firmware version text, zero-padded, cut to 8
//   0x028  16    DateText        firmware date text, zero-padded, cut to 16
//   0x038  1     ProfileVersion  low byte of the layout version of the store that built it
//   0x039  1     CheckSum        makes the 8-bit sum of all 2128 bytes 0
//   0x03A  2     DataSize        setup-data bytes the store reported
//   0x03C  4     Reserved        zero
//   0x040  16    ProfileName     8-bit name ended by a zero byte (at most 15 characters)
//   0x050  2048  SetupData       setup data as read from the firmware, zero-padded
struct ProfileRecord {
  static constexpr std::size_t kSize = 0x850;
  static constexpr std::size_t kModelNameOffset = 0x00;
  static constexpr std::size_t kModelNameSize = 32;
  static constexpr std::size_t kVersionTextOffset = 0x20;
  static constexpr std::size_t kVersionTextSize = 8;
  static constexpr std::size_t kDateTextOffset = 0x28;
  static constexpr std::size_t kDateTextSize = 16;
  static constexpr std::size_t kProfileVersionOffset = 0x38;
  static constexpr std::size_t kCheckSumOffset = 0x39;
  static constexpr std::size_t kDataSizeOffset = 0x3A;
  static constexpr std::size_t kReservedOffset = 0x3C;
  static constexpr std::size_t kProfileNameOffset = 0x40;
  static constexpr std::size_t kProfileNameSize = 16;
  static constexpr std::size_t kMaxProfileNameLength = kProfileNameSize - 1;
  static constexpr std::size_t kSetupDataOffset = 0x50;
  static constexpr std::size_t kSetupDataSize = 2048;

  std::array<char, kModelNameSize> ModelName{};
  std::array<char, kVersionTextSize> VersionText{};
  std::array<char, kDateTextSize> DateText{};
  std::uint8_t ProfileVersion = 0;
  std::uint8_t CheckSum = 0;
  std::uint16_t DataSize = 0;
  std::uint32_t Reserved = 0;
  std::array<char, kProfileNameSize> ProfileName{};
  std::array<std::uint8_t, kSetupDataSize> SetupData{};

  static ProfileRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  std::array<std::uint8_t, kSize> Encode() const;

  // 0 minus the 8-bit sum of the bytes: the byte that makes them add up to 0.
  static std::uint8_t Checksum(std::span<const std::uint8_t> bytes);
  // True when the 8-bit sum of the bytes is 0.
  static bool CheckSumOk(std::span<const std::uint8_t> bytes) { return Checksum(bytes) == 0; }
  // Sets CheckSum so that the encoded record sums to 0.
  void FixCheckSum();

  // The text fields up to their first zero byte (all of the field when it has none).
  std::string ModelNameText() const { return FieldText(ModelName); }
  std::string VersionTextText() const { return FieldText(VersionText); }
  std::string DateTextText() const { return FieldText(DateText); }
  std::string ProfileNameText() const { return FieldText(ProfileName); }
  // True when the name field holds its terminating zero byte.
  bool ProfileNameTerminated() const;

  // Copies `text` into a field, cut to the field and zero-padded.
  template <std::size_t N>
  static void SetField(std::array<char, N>& field, std::string_view text) {
    field.fill('\0');
    text.copy(field.data(), N);
  }

 private:
  template <std::size_t N>
  static std::string FieldText(const std::array<char, N>& field) {
    const std::string_view text(field.data(), N);
    return std::string(text.substr(0, text.find('\0')));
  }
};

}  // namespace trevlo::toolkit::profiles
