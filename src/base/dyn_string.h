#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace trevlo::platform {
class Console;
}

namespace trevlo::base {

// The one text type of the system: an owned NUL-terminated buffer of 8-bit characters beside a
// signed 16-bit declared length. Values are copied, never shared; every copy owns its buffer.
//
// The declared length is not always the number of characters before the NUL: a string made
// with a capacity declares that capacity over an empty text, a string made from a data block
// declares the block's size even when a NUL stands inside it, and a formatted string declares
// 512. Operations say below whether they go by the declared length or by the text.
//
// Rules kept by every operation:
// - A buffer made by a constructor or an assignment has length + 1 bytes; it is never shorter
//   than that, and nothing is ever read or written outside it. The text is taken to end at
//   its first NUL or at the declared length, whichever comes first, so a caller that overwrote
//   the terminator through Text() cannot make an operation run past the buffer.
// - A string without buffer is the empty text.
// - Texts hold at most 32,767 characters (kMaxLength). Anything that would make a longer one
//   (a long source text, concatenation, Append) is cut to 32,767 characters.
// - Positions are 1-based. Character classes are plain ASCII: only a-z and A-Z change case;
//   the blanks of the trim operations are the space and the tab.
// - Running out of memory is not handled: the allocation throws and nothing catches it.
class DynString {
 public:
  static constexpr std::int16_t kMaxLength = 32767;
  // Size of the work buffer of Format; also its results' declared length.
  static constexpr std::int16_t kFormatLength = 512;

  // The empty string, without buffer.
  DynString() = default;
  // A work buffer for a caller that fills it through Text(): declared length `capacity`
  // (clamped to 0..32,767) over an empty text, with a buffer of capacity + 1 zero bytes;
  // no buffer for 0.
  explicit DynString(int capacity);
  // A copy of the NUL-terminated text; none (nullptr) or "" gives the empty string.
  DynString(const char* text);  // NOLINT(google-explicit-constructor): texts convert freely
  // The characters of the view up to its first NUL.
  explicit DynString(std::string_view text);
  // A data block of n bytes (clamped to 0..32,767): declared length n and always a buffer of
  // n + 1 bytes; takes up to n characters from the data, stopping at a NUL there, and fills
  // the rest with NULs. Cuts texts to n characters and turns fixed-size fields into strings.
  DynString(const char* data, int n);
  // The one character c (declared length 1).
  explicit DynString(char c);
  // A number in the given radix (2..36), letters upper-case; "-" is written only for
  // negative values in radix 10, any other radix shows the value's two's complement in the
  // argument's width. An invalid radix gives the empty string.
  DynString(std::int16_t value, int radix);
  DynString(std::int32_t value, int radix);
  DynString(std::uint32_t value, int radix);

  DynString(const DynString& other);
  DynString(DynString&& other) noexcept;
  ~DynString();

  // If the declared lengths differ, a fresh buffer of the source's length + 1 bytes replaces
  // this one (also for length 0); then the source's text is copied in. Self-assignment
  // changes nothing.
  // Temporaries are assigned by the same rule, so that equal lengths keep the buffer and an
  // empty source leaves a 1-byte buffer.
  DynString& operator=(const DynString& other);

  // The declared length.
  std::int16_t Length() const { return length; }
  // The buffer; nullptr for an empty string without buffer. A caller may write into it,
  // within Length() + 1 bytes.
  char* Text() { return text; }
  const char* Text() const { return text; }
  // The text (never null), for hosted callers.
  std::string_view View() const;

  // Number of characters before the NUL, at most the declared length.
  std::int16_t TextLength() const;
  // True when the declared length is 0 or the text is empty.
  bool IsEmpty() const;

  // The character at 1-based position pos, to read or write. A position outside
  // 1..Length() gives a scratch character that reads as NUL; writes to it are dropped.
  char& CharAt(std::int16_t pos);
  char CharAt(std::int16_t pos) const;

  // Comparisons. Equals and EqualsIgnoreCase need equal declared lengths and equal texts
  // within them; Differs is their case-sensitive opposite. Less..GreaterOrEqual compare the
  // whole texts by byte values, ignoring the declared lengths.
  bool Equals(const DynString& other) const;
  bool EqualsIgnoreCase(const DynString& other) const;
  bool Differs(const DynString& other) const;
  bool Less(const DynString& other) const;
  bool Greater(const DynString& other) const;
  bool LessOrEqual(const DynString& other) const;
  bool GreaterOrEqual(const DynString& other) const;

  // 1-based position of the first occurrence of needle, or 0. An empty needle is found at
  // position 1 of any string whose declared length is not 0.
  std::int16_t Find(const DynString& needle) const;
  std::int16_t FindIgnoreCase(const DynString& needle) const;

  // In place: removes count characters from position pos (clipped to the end). A position
  // outside 1..Length() or a negative count changes nothing. The buffer is kept.
  DynString& Delete(std::int16_t pos, std::int16_t count);
  // In place: declared length n and a buffer of n + 1 bytes keeping the first
  // min(n, old length) characters; added positions hold NULs. n <= 0 releases the buffer.
  void Resize(std::int16_t n);
  // In place: other's text added behind this text, declared length the sum of both (cut to
  // 32,767). Returns a copy of the result.
  DynString Append(const DynString& other);

  // New string of declared length count with up to count characters from position start
  // (padded with NULs). A start outside 1..Length() or a count <= 0 gives the empty string.
  DynString Substring(std::int16_t start, std::int16_t count) const;

  // Same declared length, a-z and A-Z changed; every other byte unchanged.
  DynString ToUpper() const;
  DynString ToLower() const;

  // TrimLeft keeps the declared length minus the leading blanks; TrimRight and Trim give the
  // exact remaining text and its real length, so Trim brings a work buffer or a formatted
  // string back to its true length.
  DynString TrimLeft() const;
  DynString TrimRight() const;
  DynString Trim() const;

  // Finds separator ignoring ASCII case. Found: removes everything up to and including it
  // from this string and returns a copy of what remains. Not found: returns fallback and
  // leaves this string unchanged.
  DynString After(const DynString& separator, const DynString& fallback);
  DynString After(const DynString& separator);
  // Finds separator ignoring ASCII case: the text before it, or the empty string.
  DynString Before(const DynString& separator) const;
  // The text behind the first occurrence of c, or the empty string (also for c = NUL).
  DynString AfterChar(char c) const;
  // The text behind the last occurrence of c that has something behind it: 'A\B\C' gives
  // 'C', 'A\B\' gives 'B\'; the empty string when there is none.
  DynString AfterLastChar(char c) const;
  // The first token of the text split at c, leading c characters skipped; empty if none.
  DynString FirstToken(char c) const;
  // From behind the first open character up to the next close character, leading close
  // characters skipped; empty when open is absent or nothing follows.
  DynString Between(char open, char close) const;
  DynString Quoted() const;
  DynString Angled() const;

  // "0x" followed by the hexadecimal digits of a text such as '0x1F', '1F' or '1Fh'; the
  // empty string when any other character occurs or there are no digits.
  DynString HexDigits() const;

  // Unsigned conversion with automatic base ("0x" hexadecimal, leading 0 octal, else
  // decimal): leading white space and one sign are accepted, conversion stops at the first
  // character that does not belong, too large a value gives 0xFFFFFFFF.
  std::uint32_t ToNumber() const;
  // ToNumber of a well-formed text ("0x" and hex digits, or decimal digits only), else the
  // fallback; a signed fallback is widened with its sign.
  std::uint32_t ToNumberOr(std::uint32_t fallback) const;
  std::uint32_t ToNumberOr(std::int32_t fallback) const;
  // Decimal conversion of the text to a real, as far as it reads as one.
  double ToReal() const;
  // ToReal of a text of digits with at most one '.', else the fallback.
  double ToRealOr(float fallback) const;

  // printf-style formatting into a 512-byte work buffer: the result declares length 512
  // whatever the text's length (Trim gives the true length). Longer output is cut to 512
  // characters. The object it is called on is not used.
  static DynString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // Number rendering. Signed values are widened with their sign and shown unsigned.
  static DynString Decimal(std::uint32_t value);
  static DynString Decimal(std::int32_t value);
  static DynString Hex2(std::uint8_t value);
  static DynString Hex4(std::uint16_t value);
  static DynString Hex8(std::uint32_t value);
  // At least `digits` upper-case hexadecimal digits (0..8; more are taken as 8).
  static DynString HexN(std::uint32_t value, int digits);
  static DynString Octal(std::uint32_t value);
  static DynString Bits8(std::uint8_t value);
  static DynString Bits16(std::uint16_t value);
  static DynString Bits32(std::uint32_t value);
  static DynString PrefixedHex2(std::uint8_t value);
  static DynString PrefixedHex4(std::uint16_t value);
  static DynString PrefixedHex8(std::uint32_t value);
  // "0x", the hex digits, " (", the unsigned decimal value, ")": 255 gives '0xFF (255)'.
  static DynString Describe8(std::uint8_t value);
  static DynString Describe16(std::uint16_t value);
  static DynString Describe32(std::uint32_t value);

  // Sets the console's text colour to attribute, then writes the text there; nothing for a
  // string without buffer.
  void WriteColored(platform::Console& console, std::uint8_t attribute) const;

 private:
  void Release();
  // The byte at 0-based index i of the text, NUL at and beyond the declared length.
  char ByteAt(int i) const;

  char* text = nullptr;
  std::int16_t length = 0;
  // What CharAt hands out for a position outside the string.
  char outside = '\0';
};

// a's text followed by b's text; declared length the sum of both (cut to 32,767).
DynString operator+(const DynString& a, const DynString& b);

// Writes the text, at most Length() characters; nothing for a string without buffer.
std::ostream& operator<<(std::ostream& out, const DynString& s);
// Reads one line into the existing buffer: at most Length() - 1 characters, stopping before
// a newline, which stays in the stream. The declared length is unchanged. As with
// std::istream::get, reading no character sets the stream's failbit.
std::istream& operator>>(std::istream& in, DynString& s);

}  // namespace trevlo::base
