#pragma once

#include <cstdint>

#include "board/devices/memory_map.h"
#include "board/devices/pci_host_bridge.h"

namespace trevlo::board::devices {

// The PCI Express memory-mapped configuration window: 1 MiB per bus from its base, 32 KiB
// per device, 4 KiB per function, so offset bits 27..20 are the bus, 19..15 the device,
// 14..12 the function and 11..0 the register. Absent functions read all ones.
class PciEcamWindow : public MemoryDevice {
 public:
  explicit PciEcamWindow(PciHostBridge& bridge) : bridge_(bridge) {}

  std::uint32_t Read(std::uint32_t offset, unsigned width) override;
  void Write(std::uint32_t offset, unsigned width, std::uint32_t value) override;

 private:
  PciHostBridge& bridge_;
};

}  // namespace trevlo::board::devices
