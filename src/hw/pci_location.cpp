/*
 * Unpacks a PCI location and passes its three numbers to the base formatter.
 */
#include "hw/pci_location.h"

#include "base/pci_address_text.h"

namespace trevlo::hw {

std::string FormatPciAddress(Bdf bdf) {
  return base::FormatPciAddress(bdf.bus().value, bdf.device().value, bdf.function().value);
}

}  // namespace trevlo::hw
