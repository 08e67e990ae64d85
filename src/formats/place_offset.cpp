/*
 * Converts the 23-byte record between its packed bytes and the struct field by field, since the
 * struct in memory may be padded to a larger size. Decode takes any bytes without judging them, so
 * a caller asks HasSignature and HasValidBaseName afterwards. Encode writes whatever the fields
 * hold, so SetSignature and SetBaseName come before it when a record is built.
 */
#include "formats/place_offset.h"

#include <algorithm>

#include "formats/little_endian.h"

namespace trevlo::formats {

PlaceOffset PlaceOffset::Decode(std::span<const std::uint8_t, kSize> bytes) {
  PlaceOffset r;
  std::transform(bytes.begin(), bytes.begin() + 8, r.Signature.begin(),
                 [](std::uint8_t b) { return static_cast<char>(b); });
  r.Offset = LoadLe32(bytes, 8);
  std::transform(bytes.begin() + 12, bytes.end(), r.BaseName.begin(),
                 [](std::uint8_t b) { return static_cast<char>(b); });
  return r;
}

std::array<std::uint8_t, PlaceOffset::kSize> PlaceOffset::Encode() const {
  std::array<std::uint8_t, kSize> bytes{};
  std::transform(Signature.begin(), Signature.end(), bytes.begin(),
                 [](char c) { return static_cast<std::uint8_t>(c); });
  StoreLe32(bytes, 8, Offset);
  std::transform(BaseName.begin(), BaseName.end(), bytes.begin() + 12,
                 [](char c) { return static_cast<std::uint8_t>(c); });
  return bytes;
}

bool PlaceOffset::HasSignature() const {
  return std::string_view(Signature.data(), Signature.size()) == kSignature;
}

void PlaceOffset::SetSignature() {
  std::copy(kSignature.begin(), kSignature.end(), Signature.begin());
}

std::string PlaceOffset::BaseNameText() const {
  const auto end = std::find(BaseName.begin(), BaseName.end(), '\0');
  return std::string(BaseName.begin(), end);
}

bool PlaceOffset::SetBaseName(std::string_view text) {
  // The length is tested before the fill, so a refused text leaves the old name whole.
  if (text.size() > BaseName.size())
    return false;
  BaseName.fill('\0');
  std::copy(text.begin(), text.end(), BaseName.begin());
  return true;
}

bool PlaceOffset::HasValidBaseName() const {
  // A NUL in the first byte gives an empty text and fails; bytes behind the first NUL are not
  // examined.
  const std::string text = BaseNameText();
  return !text.empty() && std::all_of(text.begin(), text.end(), IsBaseNameCharacter);
}

bool PlaceOffset::IsBaseNameCharacter(char c) {
  static constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kPunctuation.find(c) != std::string_view::npos;
}

}  // namespace trevlo::formats
