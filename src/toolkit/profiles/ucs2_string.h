#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trevlo::toolkit::profiles {

// Text of 16-bit code units, the form in which the firmware keeps variable and profile
// names, with an 8-bit copy made on request (the form the variable service takes names in).
//
// Length rule: a text runs up to the first unit whose low byte is 0, whatever its high byte
// (0x0100 ends a text as 0x0000 does). Every constructor that reads units from memory is
// given their extent and never reads past it: units that run to the end without a
// terminator are taken as the whole text. An 8-bit character c widens to the unit 0x00cc; a
// unit narrows to its low byte.
//
// An unset string (default construction, or made from no text) has no text and -1 as its
// length and byte size; the empty text is set, with length 0 and byte size 2. Texts longer
// than kMaxLength units are cut there, so that the byte size fits its signed 16 bits.
class Ucs2String {
 public:
  static constexpr std::int16_t kMaxLength = 16382;

  // Unset.
  Ucs2String() = default;
  // The units by the length rule, within the span; a span without data (no text) gives an
  // unset string.
  explicit Ucs2String(std::span<const std::uint16_t> units);
  // The 8-bit text up to its NUL, widened; nullptr gives an unset string.
  explicit Ucs2String(const char* text);
  // The characters of the view up to its first NUL, widened (always set).
  explicit Ucs2String(std::string_view text);
  // Units stored little-endian in `bytes` (an odd last byte is not a unit), by the length
  // rule within the bytes; a span without data gives an unset string.
  static Ucs2String FromBytes(std::span<const std::uint8_t> bytes);

  Ucs2String(const Ucs2String& other) = default;
  Ucs2String(Ucs2String&& other) noexcept = default;
  // As Assign: an unset source leaves this string as it is.
  Ucs2String& operator=(const Ucs2String& other);
  Ucs2String& operator=(Ucs2String&& other) noexcept;
  ~Ucs2String() = default;

  // Replace the text; a source that is no text leaves the string unchanged. The narrow
  // copy stays as it is until the next Narrow.
  void Assign(std::span<const std::uint16_t> units);
  void Assign(const char* text);
  void Assign(const Ucs2String& other);

  // Same byte size and the same units, the terminating zero unit included. Two unset
  // strings are equal; an unset and a set one are not.
  bool Equals(const Ucs2String& other) const;
  bool NotEquals(const Ucs2String& other) const { return !Equals(other); }

  // Units before the terminating zero; -1 when unset.
  std::int16_t Length() const { return length; }
  // (Length() + 1) * 2; -1 when unset.
  std::int16_t ByteSize() const { return byteSize; }
  bool IsSet() const { return length >= 0; }
  // The units followed by one zero unit; nullptr when unset.
  const std::uint16_t* Text() const { return IsSet() ? units.data() : nullptr; }
  // The units little-endian with the terminating zero unit (ByteSize() bytes); nothing
  // when unset.
  std::vector<std::uint8_t> Bytes() const;

  // Makes a fresh 8-bit copy (each unit's low byte, then a NUL) and returns it; nullptr for
  // an unset string. The copy lives until the next Narrow or the string's end.
  const char* Narrow();
  // The last copy Narrow made: its size (length + 1) and length; -1 before the first.
  std::int16_t NarrowSize() const { return narrowSize; }
  std::int16_t NarrowLength() const { return narrowLength; }
  // The 8-bit form of the text as a value (empty when unset), for callers that only read.
  std::string NarrowText() const;

 private:
  // Sets the text from `count` units read by `unitAt`, cut at the length rule.
  template <typename UnitAt>
  void Set(std::size_t count, UnitAt unitAt);

  std::vector<std::uint16_t> units;  // the text and its zero unit; empty when unset
  std::int16_t byteSize = -1;
  std::int16_t length = -1;
  std::optional<std::string> narrow;
  std::int16_t narrowSize = -1;
  std::int16_t narrowLength = -1;
};

}  // namespace trevlo::toolkit::profiles
