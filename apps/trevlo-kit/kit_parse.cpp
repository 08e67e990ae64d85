#include "kit_parse.h"

#include <cstdio>

#include "base/hex_text.h"
#include "base/pci_address.h"

namespace trevlo::kit {

std::optional<hw::Bdf> ParseBdf(std::string_view text) {
  return base::ParsePciAddress(text);
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  return base::ParseHexBytes(text, " ");
}

std::string FormatHexBytes(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kBytesPerLine = 16;
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
    text += (i + 1) % kBytesPerLine == 0 || i + 1 == bytes.size() ? '\n' : ' ';
  }
  return text;
}

}  // namespace trevlo::kit
