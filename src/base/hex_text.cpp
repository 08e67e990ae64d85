#include "base/hex_text.h"

#include <cstdio>

namespace trevlo::base {

std::optional<std::uint64_t> ParseHexDigits(std::string_view text, std::uint64_t max) {
  if (text.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || static_cast<std::uint64_t>(digit) > max ||
        value > (max - static_cast<std::uint64_t>(digit)) / 16)
      return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text,
                                                       std::string_view blanks) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char c : text) {
    if (blanks.find(c) != std::string_view::npos)
      continue;
    const int digit = HexDigitValue(c);
    if (digit < 0)
      return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0)
    return std::nullopt;
  return bytes;
}

std::string HexText(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

}  // namespace trevlo::base
