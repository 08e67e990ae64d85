#pragma once

#include "base/pci_address.h"

namespace trevlo::hw {

// The system's names for the one PCI address type (base/pci_address.h): `Bdf`, and the bus,
// device and function numbers its parts are.
using base::Bdf;
using Bus = base::PciBus;
using Device = base::PciDevice;
using Function = base::PciFunction;
using base::FormatPciAddress;

}  // namespace trevlo::hw
