#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "board/description/pci_bar.h"
#include "board/devices/pci_function.h"

namespace trevlo::board::devices {

class Machine;

// A PCI function with behaviour of its own (a host bridge whose register moves the
// configuration window, say), chosen by the vendor and device its configuration space names.
// A new model is a class implementing PciFunction in a file of its own and one entry in the
// board's table (pci_function_models.cpp); the bridge, the window and the board file stay as
// they are.
struct PciFunctionModel {
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
  // Builds the function from its registers at power-on and the BARs the board file declares;
  // it may reach the machine it is part of. Throws BoardFault when it cannot be built.
  std::unique_ptr<PciFunction> (*make)(const PciFunction::Bytes& bytes,
                                       std::span<const description::PciBar> bars,
                                       Machine& machine) = nullptr;
};

// The models the board knows.
std::span<const PciFunctionModel> PciFunctionModels();

// The function for `bytes`: the first of `models` whose vendor and device the bytes name, or
// else the plain configuration space (PciConfigSpace).
std::unique_ptr<PciFunction> MakePciFunction(const PciFunction::Bytes& bytes,
                                             std::span<const description::PciBar> bars,
                                             Machine& machine,
                                             std::span<const PciFunctionModel> models);

}  // namespace trevlo::board::devices
