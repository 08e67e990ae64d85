/*
 * Converts hexadecimal text to numbers or bytes and back, keeping no state between calls. Number
 * parsing is handed to ParseDigits with radix 16, while byte parsing pairs digits here. With the
 * default blanks, ParseHexBytes restores the bytes HexBytesText wrote.
 */
#include "base/hex_text.h"

#include <cstdio>

#include "base/number_text.h"

namespace trevlo::base {

std::optional<std::uint64_t> ParseHexDigits(std::string_view text, std::uint64_t max) {
  return ParseDigits(text, 16, max);
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text,
                                                       std::string_view blanks) {
  std::vector<std::uint8_t> bytes;
  // First digit of an unfinished pair, or -1. Blanks leave it alone, so '2 4' reads as 0x24.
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
  // A digit still waiting means an odd count, as in '245'.
  if (high >= 0)
    return std::nullopt;
  return bytes;
}

std::string HexBytesText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

std::string HexText(std::uint64_t value, int digits) {
  char text[24];
  // The width only pads: 0x12345 with 4 digits gives '0x12345'.
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

}  // namespace trevlo::base
