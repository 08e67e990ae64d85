#include "board/description/pci_address.h"

#include <cstdio>

namespace trevlo::board::description {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Exactly `count` hex digits at the front of `text`, consumed.
std::optional<unsigned> TakeHex(std::string_view& text, std::size_t count) {
  if (text.size() < count)
    return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0)
      return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  text.remove_prefix(count);
  return value;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c)
    return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<PciAddress> ParsePciAddress(std::string_view text) {
  if (text.size() == 12) {
    const auto domain = TakeHex(text, 4);
    if (!domain || *domain != 0 || !TakeChar(text, ':'))
      return std::nullopt;
  }
  const auto bus = TakeHex(text, 2);
  if (!bus || !TakeChar(text, ':'))
    return std::nullopt;
  const auto device = TakeHex(text, 2);
  if (!device || *device > 31 || !TakeChar(text, '.'))
    return std::nullopt;
  const auto function = TakeHex(text, 1);
  if (!function || *function > 7 || !text.empty())
    return std::nullopt;
  return PciAddress{static_cast<std::uint8_t>(*bus), static_cast<std::uint8_t>(*device),
                    static_cast<std::uint8_t>(*function)};
}

std::string FormatPciAddress(const PciAddress& address) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x:%02x.%x", address.bus, address.device, address.function);
  return text;
}

}  // namespace trevlo::board::description
