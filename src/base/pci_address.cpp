#include "base/pci_address.h"

#include <cstdio>

#include "base/hex_text.h"

namespace trevlo::base {

std::optional<Bdf> ParsePciAddress(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  const std::size_t colon = dot == std::string_view::npos ? dot : text.rfind(':', dot);
  if (colon == std::string_view::npos)
    return std::nullopt;
  std::string_view busText = text.substr(0, colon);
  if (const std::size_t domainEnd = busText.find(':'); domainEnd != std::string_view::npos) {
    if (!ParseHexDigits(busText.substr(0, domainEnd), 0))
      return std::nullopt;
    busText.remove_prefix(domainEnd + 1);
  }
  const auto bus = ParseHexDigits(busText, 0xFF);
  const auto device = ParseHexDigits(text.substr(colon + 1, dot - colon - 1), 0x1F);
  const auto function = ParseHexDigits(text.substr(dot + 1), 7);
  if (!bus || !device || !function)
    return std::nullopt;
  return Bdf::Of(PciBus{static_cast<std::uint8_t>(*bus)},
                 PciDevice{static_cast<std::uint8_t>(*device)},
                 PciFunction{static_cast<std::uint8_t>(*function)});
}

std::string FormatPciAddress(Bdf address) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x:%02x.%x", address.bus().value, address.device().value,
                address.function().value);
  return text;
}

}  // namespace trevlo::base
