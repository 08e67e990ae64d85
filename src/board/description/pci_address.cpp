/*
 * Converts PCI addresses to and from text by passing both directions to the base library, so the
 * accepted form is defined there; text it cannot read gives nullopt.
 */
#include "board/description/pci_address.h"

#include "base/pci_address_text.h"

namespace trevlo::board::description {

std::optional<PciAddress> ParsePciAddress(std::string_view text) {
  const std::optional<base::PciAddressFields> fields = base::ParsePciAddress(text);
  if (!fields)
    return std::nullopt;
  return PciAddress{fields->bus, fields->device, fields->function};
}

std::string FormatPciAddress(const PciAddress& address) {
  return base::FormatPciAddress(address.bus, address.device, address.function);
}

}  // namespace trevlo::board::description
