/*
 * Turns digit text into a number in one left-to-right pass that gives up at the first bad
 * character; a prefix only selects the radix of that pass.
 */
#include "base/number_text.h"

#include "base/hex_text.h"

namespace trevlo::base {

std::optional<std::uint64_t> ParseDigits(std::string_view text, unsigned radix, std::uint64_t max,
                                         std::string_view separators) {
  std::uint64_t value = 0;
  bool any = false;
  for (const char c : text) {
    if (separators.find(c) != std::string_view::npos)
      continue;
    const int digit = HexDigitValue(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix)
      return std::nullopt;
    const auto d = static_cast<std::uint64_t>(digit);
    // Both tests precede the arithmetic, so neither max - d nor value * radix + d can wrap. With
    // max 255 and radix 10, 25 followed by 5 passes (250 / 10 = 25), but 25 followed by 6 fails
    // (249 / 10 = 24).
    if (d > max || value > (max - d) / radix)
      return std::nullopt;
    value = value * radix + d;
    any = true;
  }
  if (!any)
    return std::nullopt;
  return value;
}

std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max,
                                         std::string_view separators) {
  if (text.starts_with("0x") || text.starts_with("0X"))
    return ParseDigits(text.substr(2), 16, max, separators);
  return ParseDigits(text, 10, max, separators);
}

}  // namespace trevlo::base
