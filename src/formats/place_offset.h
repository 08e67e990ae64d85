#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trevlo::formats {

// The Place_Offset record: the first thing behind the program image in a flash package. It
// names the short base name under which the tool copies itself to a drive's root, and carries
// a value the tool hands on unchanged in the flash request (packages built by trevlo-pack put
// the capsule's file offset there).
//
//   offset size field      contents
//   0      8    Signature  "$OFFSET$", no terminator
//   8      4    Offset     u32, passed on unchanged
//   12     11   BaseName   ASCII, ended by a NUL inside the field, or all 11 bytes used
struct PlaceOffset {
  static constexpr std::size_t kSize = 23;
  static constexpr std::string_view kSignature = "$OFFSET$";
  static constexpr std::size_t kBaseNameSize = 11;

  std::array<char, 8> Signature{};
  std::uint32_t Offset = 0;
  std::array<char, kBaseNameSize> BaseName{};

  static PlaceOffset Decode(std::span<const std::uint8_t, kSize> bytes);
  std::array<std::uint8_t, kSize> Encode() const;

  bool HasSignature() const;
  void SetSignature();
  // BaseName up to its first NUL, or all 11 bytes when there is none.
  std::string BaseNameText() const;
  // Copies text into BaseName, NUL-padded; false (nothing changed) when it is longer than 11.
  bool SetBaseName(std::string_view text);
  // True when BaseName's text can name a file in a drive's root: not empty, and only
  // characters a DOS short name holds (see IsBaseNameCharacter), so no path separator, no
  // ".", no drive colon and no wildcard.
  bool HasValidBaseName() const;

  // Letters, digits and !#$%&'()-@^_`{}~: the characters of a DOS short name that need no
  // quoting anywhere.
  static bool IsBaseNameCharacter(char c);

  friend bool operator==(const PlaceOffset&, const PlaceOffset&) = default;
};

}  // namespace trevlo::formats
