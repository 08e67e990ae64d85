/*
 * Translates GUIDs between registry text and the 16-byte memory layout. Parse and ToString reorder
 * the first three groups in matching ways, so braced upper-case text survives a round trip.
 */
#include "formats/guid.h"
#include "base/hex_text.h"

#include <cstdio>

namespace trevlo::formats {
std::optional<Guid> Guid::Parse(std::string_view text) {
  // Braces are removed only as a pair; text with a single brace has 37 characters and fails the
  // length test below.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    return std::nullopt;
  }
  // The text's bytes in reading order, then the first three groups swapped into the
  // little-endian memory layout.
  std::array<std::uint8_t, 16> ordered{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      continue;
    // Every group has an even digit count, so i + 1 stays inside the group and the text.
    const int high = base::HexDigitValue(text[i]);
    const int low = base::HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0)
      return std::nullopt;
    ordered[n++] = static_cast<std::uint8_t>(high * 16 + low);
    ++i;
  }
  Guid guid;
  guid.bytes = ordered;
  // Text starting 6F3B7A52 is stored as 52 7A 3B 6F.
  for (std::size_t i = 0; i < 4; ++i)
    guid.bytes[i] = ordered[3 - i];
  guid.bytes[4] = ordered[5];
  guid.bytes[5] = ordered[4];
  guid.bytes[6] = ordered[7];
  guid.bytes[7] = ordered[6];
  return guid;
}

std::string Guid::ToString() const {
  char text[40];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[3],
                bytes[2], bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

}  // namespace trevlo::formats
