// DynString's conversions between texts and numbers, and Format.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/dyn_string.h"
#include "base/hex_text.h"

namespace trevlo::base {

namespace {

// Largest 32-bit value: ToNumber's ceiling while it adds up digits, and its answer when a number
// is too large.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;

// Whether c is a digit of radix (2..16).
bool IsDigitOf(char c, int radix) {
  const int digit = HexDigitValue(c);
  // The lower bound rejects HexDigitValue's -1 for characters that are no digit at all. With radix
  // 8 the character '8' has value 8 and fails the upper bound, which ends an octal number there.
  return digit >= 0 && digit < radix;
}

bool IsSpace(char c) {
  // The range from '\t' to '\r' covers tab, newline, vertical tab, form feed and carriage return,
  // independent of the locale.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// An empty text passes, so callers that need at least one digit must test for emptiness
// themselves.
bool AllOf(std::string_view text, bool (*test)(char)) {
  for (const char c : text) {
    if (!test(c)) {
      return false;
    }
  }
  return true;
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

bool HasHexPrefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Digits of magnitude in radix (2..36), upper-case letters, behind an optional minus sign.
DynString Rendered(std::uint32_t magnitude, int radix, bool negative) {
  if (radix < 2 || radix > 36) {
    return DynString();
  }
  char digits[34];  // 32 binary digits, a sign and the NUL
  int at = sizeof digits - 1;
  digits[at] = '\0';
  const auto base = static_cast<std::uint32_t>(radix);
  // Digits come out lowest first, so the buffer is filled backwards from its NUL: 255 in radix 16
  // writes 'F' for 255 % 16, then 'F' for 15. The test stands at the end so that 0 still yields
  // one digit.
  do {
    digits[--at] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  if (negative) {
    digits[--at] = '-';
  }
  return DynString(digits + at);
}

// printf into a small local buffer: every number form fits in it.
DynString Printed(const char* format, int width, std::uint32_t value) {
  char out[40];
  // The argument `width` feeds the `*` of the format, as a field width or as a precision, so every
  // format passed in needs exactly one `*` followed by an `l` conversion.
  std::snprintf(out, sizeof out, format, width, static_cast<unsigned long>(value));
  return DynString(out);
}

DynString Bits(std::uint32_t value, int count) {
  DynString result(count);
  for (int i = 0; i < count; ++i) {
    // Highest bit first, at 1-based positions. For value 5 and count 8, i = 5 shifts by 2 and i =
    // 7 by 0, giving '00000101'.
    result.CharAt(static_cast<std::int16_t>(i + 1)) = ((value >> (count - 1 - i)) & 1U) ? '1' : '0';
  }
  return result;
}

// The caller supplies the padded digits because `value` has been widened to 32 bits and no longer
// shows its original width.
DynString Described(const DynString& hex, std::uint32_t value) {
  return DynString("0x") + hex + DynString(" (") + DynString::Decimal(value) + DynString(")");
}

}  // namespace

// Radix 10 writes a minus sign; any other radix shows the two's complement in the value's width.
DynString::DynString(std::int16_t value, int radix) {
  // The value is widened before it is negated, so -32768 becomes 32768 without overflow. In other
  // radixes the 16-bit cast keeps sign bits out: -1 in radix 16 gives 'FFFF'.
  const bool negative = radix == 10 && value < 0;
  *this = Rendered(negative ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(value))
                            : static_cast<std::uint16_t>(value),
                   radix, negative);
}

DynString::DynString(std::int32_t value, int radix) {
  const bool negative = radix == 10 && value < 0;
  // Negating in unsigned arithmetic keeps the smallest value defined: its bits 0x80000000
  // subtracted from 0 give 2147483648, which a signed 32-bit integer cannot hold.
  const auto bits = static_cast<std::uint32_t>(value);
  *this = Rendered(negative ? 0U - bits : bits, radix, negative);
}

DynString::DynString(std::uint32_t value, int radix) {
  *this = Rendered(value, radix, false);
}

std::uint32_t DynString::ToNumber() const {
  // strtoul with base 0 on a 32-bit unsigned long.
  const std::string_view s = View();
  std::size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) {
    ++i;
  }
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  int base = 10;
  // The prefix counts only when a hex digit follows. '0xZ' falls through to octal, reads the 0 and
  // stops at the 'x'.
  if (HasHexPrefix(s.substr(i)) && i + 2 < s.size() && IsHexDigit(s[i + 2])) {
    base = 16;
    i += 2;
  } else if (i < s.size() && s[i] == '0') {
    // The leading 0 is left in place as an ordinary digit, so a lone '0' converts to 0 and '010'
    // to 8.
    base = 8;
  }
  std::uint64_t value = 0;
  bool overflow = false;
  for (; i < s.size() && IsDigitOf(s[i], base); ++i) {
    value =
        value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(HexDigitValue(s[i]));
    // Capping after each digit keeps the 64-bit sum from wrapping however many digits follow; the
    // flag remembers that the true value was larger.
    if (value > kAllOnes) {
      overflow = true;
      value = kAllOnes;
    }
  }
  // Tested before the sign is applied, so a negative number that is too large also gives
  // 0xFFFFFFFF.
  if (overflow) {
    return kAllOnes;
  }
  const auto result = static_cast<std::uint32_t>(value);
  // A minus sign wraps modulo 2^32: '-2' gives 0xFFFFFFFE.
  return negative ? 0U - result : result;
}

// Stricter than ToNumber, because the whole text is checked first: '12k', ' 12' and '-12' give the
// fallback, as does a bare '0x'.
std::uint32_t DynString::ToNumberOr(std::uint32_t fallback) const {
  const std::string_view s = View();
  if (HasHexPrefix(s)) {
    const std::string_view digits = s.substr(2);
    return digits.empty() || !AllOf(digits, IsHexDigit) ? fallback : ToNumber();
  }
  return s.empty() || !AllOf(s, IsDecimalDigit) ? fallback : ToNumber();
}

std::uint32_t DynString::ToNumberOr(std::int32_t fallback) const {
  // The cast also selects the unsigned overload; without it this function would call itself.
  return ToNumberOr(static_cast<std::uint32_t>(fallback));
}

double DynString::ToReal() const {
  // strtod needs a terminated, non-null text, which the copy provides even for a string without
  // buffer.
  const std::string copy(View());
  return std::strtod(copy.c_str(), nullptr);
}

double DynString::ToRealOr(float fallback) const {
  const std::string_view s = View();
  bool point = false;
  for (const char c : s) {
    // Only the first '.' is taken here; a second one reaches the digit test and fails it. Signs
    // and exponents fail there too, so '1e5' gives the fallback.
    if (c == '.' && !point) {
      point = true;
    } else if (!IsDecimalDigit(c)) {
      return fallback;
    }
  }
  return s.empty() ? fallback : ToReal();
}

DynString DynString::Format(const char* format, ...) {
  // The work buffer holds kFormatLength characters and the NUL; vsnprintf cuts longer output
  // there, so nothing is ever written outside it.
  DynString result(static_cast<int>(kFormatLength));
  va_list args;
  va_start(args, format);
  std::vsnprintf(result.text, static_cast<std::size_t>(kFormatLength) + 1, format, args);
  va_end(args);
  return result;
}

DynString DynString::Decimal(std::uint32_t value) {
  // A width of 1 adds no padding; it only fills the `*`.
  return Printed("%*lu", 1, value);
}

DynString DynString::Decimal(std::int32_t value) {
  return Decimal(static_cast<std::uint32_t>(value));
}

DynString DynString::Hex2(std::uint8_t value) {
  return HexN(value, 2);
}
DynString DynString::Hex4(std::uint16_t value) {
  return HexN(value, 4);
}
DynString DynString::Hex8(std::uint32_t value) {
  return HexN(value, 8);
}

DynString DynString::HexN(std::uint32_t value, int digits) {
  // At least one digit, so that 0 never renders as an empty text.
  const int precision = digits < 1 ? 1 : (digits > 8 ? 8 : digits);
  // The precision is a minimum and cuts nothing: 0x1234 with 2 digits gives '1234', and 0xA gives
  // '0A'.
  return Printed("%.*lX", precision, value);
}

DynString DynString::Octal(std::uint32_t value) {
  return Printed("%*lo", 1, value);
}

DynString DynString::Bits8(std::uint8_t value) {
  return Bits(value, 8);
}
DynString DynString::Bits16(std::uint16_t value) {
  return Bits(value, 16);
}
DynString DynString::Bits32(std::uint32_t value) {
  return Bits(value, 32);
}

DynString DynString::PrefixedHex2(std::uint8_t value) {
  return DynString("0x") + Hex2(value);
}
DynString DynString::PrefixedHex4(std::uint16_t value) {
  return DynString("0x") + Hex4(value);
}
DynString DynString::PrefixedHex8(std::uint32_t value) {
  return DynString("0x") + Hex8(value);
}

DynString DynString::Describe8(std::uint8_t value) {
  // For 10 this passes '0A' and 10 on, giving '0x0A (10)'.
  return Described(Hex2(value), value);
}
DynString DynString::Describe16(std::uint16_t value) {
  return Described(Hex4(value), value);
}
DynString DynString::Describe32(std::uint32_t value) {
  return Described(Hex8(value), value);
}

}  // namespace trevlo::base
