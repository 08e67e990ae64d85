#pragma once

// Hexadecimal in text: digits, numbers, byte strings, and the 0x form the programs print.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trevlo::base {

// The value of a hexadecimal digit of either case, or -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

constexpr bool IsHexDigit(char c) {
  return HexDigitValue(c) >= 0;
}

// The whole of `text` as hexadecimal digits (one at least, no prefix, no sign, leading zeros
// allowed) whose value is at most `max`. nullopt for anything else, an overflow included.
std::optional<std::uint64_t> ParseHexDigits(
    std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

// Bytes written as pairs of hexadecimal digits, any of the characters in `blanks` skipped
// wherever they stand ("24 50 4D 49" or "24504D49"). nullopt when a character is neither or
// a digit is left without its pair. No digits at all give no bytes.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text,
                                                       std::string_view blanks = " ");

// Bytes as lower-case hexadecimal digits, two a byte, nothing between: {0x24, 0xAB} is "24ab".
std::string HexBytesText(std::span<const std::uint8_t> bytes);

// 0x-prefixed upper-case hexadecimal padded to `digits` digits: HexText(0x1A, 4) is "0x001A".
std::string HexText(std::uint64_t value, int digits);

}  // namespace trevlo::base
