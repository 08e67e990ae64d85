#include "kit_parse.h"

#include <cstdio>

#include "base/hex_text.h"
#include "base/pci_address.h"

namespace trevlo::kit {

std::optional<hw::Bdf> ParseBdf(std::string_view text) {
  return base::ParsePciAddress(text);
}

namespace {

// One half of lspci's VVVV:DDDD: one to four hexadecimal digits, or empty or "*" for any.
std::optional<std::uint32_t> LspciIdHalf(std::string_view text) {
  if (text.empty() || text == "*")
    return 0xFFFF;
  if (text.size() > 4)
    return std::nullopt;
  const std::optional<std::uint64_t> value = base::ParseHexDigits(text, 0xFFFF);
  return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

bool HasHexPrefix(std::string_view text) {
  return text.starts_with("0x") || text.starts_with("0X");
}

}  // namespace

std::optional<std::uint32_t> ParsePciIdentifier(std::string_view text) {
  if (HasHexPrefix(text)) {
    const std::optional<std::uint64_t> value = base::ParseHexDigits(text.substr(2), 0xFFFFFFFF);
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos)
    return std::nullopt;
  const std::optional<std::uint32_t> vendor = LspciIdHalf(text.substr(0, colon));
  const std::optional<std::uint32_t> device = LspciIdHalf(text.substr(colon + 1));
  if (!vendor || !device)
    return std::nullopt;
  return *device << 16 | *vendor;
}

std::optional<std::uint32_t> ParsePciClass(std::string_view text) {
  if (HasHexPrefix(text)) {
    const std::optional<std::uint64_t> value = base::ParseHexDigits(text.substr(2), 0xFFFFFF);
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
  }
  if (text.size() != 4)
    return std::nullopt;
  const std::optional<std::uint64_t> value = base::ParseHexDigits(text, 0xFFFF);
  return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value) << 8 | 0xFF)
               : std::nullopt;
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
    // A full line or the last byte ends in a line feed, any other byte in a space: 17 bytes give
    // 16 pairs, then one.
    text += (i + 1) % kBytesPerLine == 0 || i + 1 == bytes.size() ? '\n' : ' ';
  }
  return text;
}

}  // namespace trevlo::kit
