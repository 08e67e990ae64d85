#include "kit_parse.h"

#include <charconv>
#include <cstdio>

namespace trevlo::kit {

namespace {

std::optional<std::uint64_t> ParseDigits(std::string_view text, int base) {
  if (text.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::optional<unsigned> HexField(std::string_view text, unsigned max) {
  const std::optional<std::uint64_t> value = ParseDigits(text, 16);
  if (!value || *value > max)
    return std::nullopt;
  return static_cast<unsigned>(*value);
}

}  // namespace

std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max) {
  std::optional<std::uint64_t> value;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    value = ParseDigits(text.substr(2), 16);
  } else {
    value = ParseDigits(text, 10);
  }
  if (!value || *value > max)
    return std::nullopt;
  return value;
}

std::optional<hw::Bdf> ParseBdf(std::string_view text) {
  // [domain:]bus:device.function
  const std::size_t dot = text.rfind('.');
  const std::size_t colon = text.rfind(':', dot);
  if (dot == std::string_view::npos || colon == std::string_view::npos)
    return std::nullopt;
  std::string_view busText = text.substr(0, colon);
  if (const std::size_t domainEnd = busText.find(':'); domainEnd != std::string_view::npos) {
    const std::optional<unsigned> domain = HexField(busText.substr(0, domainEnd), 0);
    if (!domain)
      return std::nullopt;
    busText = busText.substr(domainEnd + 1);
  }
  const std::optional<unsigned> bus = HexField(busText, 0xFF);
  const std::optional<unsigned> device = HexField(text.substr(colon + 1, dot - colon - 1), 0x1F);
  const std::optional<unsigned> function = HexField(text.substr(dot + 1), 7);
  if (!bus || !device || !function)
    return std::nullopt;
  return hw::Bdf::Of(hw::Bus{static_cast<std::uint8_t>(*bus)},
                     hw::Device{static_cast<std::uint8_t>(*device)},
                     hw::Function{static_cast<std::uint8_t>(*function)});
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c != ' ')
      digits += c;
  }
  if (digits.size() % 2 != 0)
    return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const std::optional<unsigned> byte = HexField(std::string_view(digits).substr(i, 2), 0xFF);
    if (!byte)
      return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return bytes;
}

std::string FormatHexBytes(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t BytesPerLine = 16;
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
    text += (i + 1) % BytesPerLine == 0 || i + 1 == bytes.size() ? '\n' : ' ';
  }
  return text;
}

std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string FormatBdf(hw::Bdf bdf) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x:%02x.%x", bdf.bus().value, bdf.device().value,
                bdf.function().value);
  return text;
}

}  // namespace trevlo::kit
