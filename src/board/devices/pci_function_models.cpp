/*
 * Picks the class that implements a PCI function from the vendor and device in its register bytes.
 */
#include "board/devices/pci_function_models.h"

#include "board/devices/pci_config_space.h"
#include "formats/little_endian.h"
#include "formats/pci_config_header.h"

namespace trevlo::board::devices {

// While this is empty, passing it to MakePciFunction yields a PciConfigSpace for every function.
std::span<const PciFunctionModel> PciFunctionModels() {
  // Every function of today's boards is a plain configuration space. A model goes here as
  // {vendor, device, &Make...}.
  return {};
}

std::unique_ptr<PciFunction> MakePciFunction(const PciFunction::Bytes& bytes,
                                             std::span<const description::PciBar> bars,
                                             Machine& machine,
                                             std::span<const PciFunctionModel> models) {
  const std::uint16_t vendor = formats::LoadLe16(bytes, formats::PciConfigHeader::kVendorId);
  const std::uint16_t device = formats::LoadLe16(bytes, formats::PciConfigHeader::kDeviceId);
  // Table order matters: the first match wins, hiding later entries with the same pair. An entry's
  // make must be set, as it is called unchecked.
  for (const PciFunctionModel& model : models) {
    if (model.vendor == vendor && model.device == device)
      return model.make(bytes, bars, machine);
  }
  return std::make_unique<PciConfigSpace>(bytes, bars);
}

}  // namespace trevlo::board::devices
