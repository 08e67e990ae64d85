#pragma once

// Unsigned numbers in text: decimal, or hexadecimal behind "0x", as the programs' options and
// the board descriptions write them.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace trevlo::base {

// The whole of `text` as digits of `radix` (2 to 16; hexadecimal digits of either case) whose
// value is at most `max`, any character of `separators` skipped wherever it stands. One digit
// at least, no prefix, no sign. nullopt for anything else, an overflow included.
std::optional<std::uint64_t> ParseDigits(std::string_view text, unsigned radix, std::uint64_t max,
                                         std::string_view separators = {});

// "0x" or "0X" and hexadecimal digits, else decimal digits: ParseDigits of what follows the
// prefix. No sign, no blanks; "0x" alone is no number.
std::optional<std::uint64_t> ParseNumber(
    std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max(),
    std::string_view separators = {});

}  // namespace trevlo::base
