/*
 * Brings 8-bit text, 16-bit units and little-endian bytes into one stored form and hands them back
 * as bytes or narrow text. Sources that hold text go through Set, which cuts, terminates and
 * measures them. Assignment from another string copies its fields instead, since its units already
 * obey the length rule. A source without text returns early, before any field changes.
 */
#include "toolkit/profiles/ucs2_string.h"

#include <cstring>

namespace trevlo::toolkit::profiles {

namespace {

bool EndsText(std::uint16_t unit) {
  return (unit & 0xFF) == 0;
}

}  // namespace

template <typename UnitAt>
void Ucs2String::Set(std::size_t count, UnitAt unitAt) {
  std::size_t n = 0;
  // The count is tested before unitAt is called, so no unit past the extent is read. The units
  // 0x0041, 0x0100, 0x0042 stop at n = 1, giving length 1 and byte size 4.
  while (n < count && n < static_cast<std::size_t>(kMaxLength) && !EndsText(unitAt(n)))
    ++n;
  // All n + 1 units start as zero and the loop fills only the first n, which leaves the terminator
  // in place.
  units.assign(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i)
    units[i] = unitAt(i);
  length = static_cast<std::int16_t>(n);
  // At the longest text this is (16382 + 1) * 2 = 32766, still within a signed 16-bit value.
  byteSize = static_cast<std::int16_t>((n + 1) * 2);
}

Ucs2String::Ucs2String(std::span<const std::uint16_t> source) {
  Assign(source);
}

Ucs2String::Ucs2String(const char* text) {
  Assign(text);
}

Ucs2String::Ucs2String(std::string_view text) {
  // Without a NUL, find gives npos and substr keeps the whole view.
  text = text.substr(0, text.find('\0'));
  Set(text.size(), [&](std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(text[i]));
  });
}

Ucs2String Ucs2String::FromBytes(std::span<const std::uint8_t> bytes) {
  Ucs2String result;
  if (bytes.data() == nullptr)
    return result;
  result.Set(bytes.size() / 2, [&](std::size_t i) {
    return static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  });
  return result;
}

Ucs2String& Ucs2String::operator=(const Ucs2String& other) {
  Assign(other);
  return *this;
}

Ucs2String& Ucs2String::operator=(Ucs2String&& other) noexcept {
  if (this != &other && other.IsSet()) {
    units = std::move(other.units);
    length = other.length;
    byteSize = other.byteSize;
  }
  return *this;
}

void Ucs2String::Assign(std::span<const std::uint16_t> source) {
  if (source.data() == nullptr)
    return;
  Set(source.size(), [&](std::size_t i) { return source[i]; });
}

void Ucs2String::Assign(const char* text) {
  if (text == nullptr)
    return;
  const std::string_view view(text, std::strlen(text));
  Set(view.size(), [&](std::size_t i) {
    // Going through unsigned char prevents sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(view[i]));
  });
}

void Ucs2String::Assign(const Ucs2String& other) {
  if (this == &other || !other.IsSet())
    return;
  units = other.units;
  length = other.length;
  byteSize = other.byteSize;
}

bool Ucs2String::Equals(const Ucs2String& other) const {
  return byteSize == other.byteSize && units == other.units;
}

std::vector<std::uint8_t> Ucs2String::Bytes() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(units.size() * 2);
  for (const std::uint16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

const char* Ucs2String::Narrow() {
  if (!IsSet())
    return nullptr;
  narrow = NarrowText();
  narrowLength = length;
  narrowSize = static_cast<std::int16_t>(length + 1);
  return narrow->c_str();
}

std::string Ucs2String::NarrowText() const {
  std::string text;
  if (IsSet()) {
    text.reserve(static_cast<std::size_t>(length));
    // No unit before the terminator has a zero low byte, because Set stops there, so the narrow
    // text has no NUL inside it.
    for (std::size_t i = 0; i < static_cast<std::size_t>(length); ++i)
      text.push_back(static_cast<char>(units[i] & 0xFF));
  }
  return text;
}

}  // namespace trevlo::toolkit::profiles
