#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "board/description/board_description.h"
#include "board/description/board_files.h"
#include "board/devices/a20_gate.h"
#include "board/devices/cmos_rtc.h"
#include "board/devices/cpu_state.h"
#include "board/devices/cpuid_table.h"
#include "board/devices/fast_a20_port.h"
#include "board/devices/firmware_area.h"
#include "board/devices/io_bus.h"
#include "board/devices/keyboard_controller.h"
#include "board/devices/memory_map.h"
#include "board/devices/msr_file.h"
#include "board/devices/pci_config_space.h"
#include "board/devices/pci_ecam_window.h"
#include "board/devices/pci_host_bridge.h"
#include "board/devices/rom_image.h"
#include "board/devices/smi_latch.h"
#include "board/devices/system_control_port.h"
#include "platform/clock.h"

namespace trevlo::board::devices {

// The board's hardware, assembled from its description: the buses and every device on
// them. Building it throws BoardFault when the description cannot be realised (an image
// straddling the end of RAM, a window overlapping RAM, ...).
class Machine {
 public:
  Machine(const description::BoardDescription& description, const description::BoardFiles& files,
          platform::Clock& clock, const CmosRtc::Contents& cmos);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  CpuState cpu;
  A20Gate a20;
  MemoryMap memory;
  FirmwareArea firmwareArea;
  IoBus io;
  MsrFile msrs;
  CpuidTable cpuid;
  PciHostBridge pci;
  KeyboardController keyboardController;
  SystemControlPort systemControl;
  FastA20Port fastA20{a20};
  CmosRtc cmos;
  SmiLatch smi;

  // The PCI configuration window's base and size, when the board has one.
  std::optional<std::uint32_t> windowBase;
  std::uint32_t windowSize = 0;

 private:
  void PlaceImages(const description::BoardDescription& description,
                   const description::BoardFiles& files);
  void AddPciFunctions(const description::BoardDescription& description,
                       const description::BoardFiles& files);
  void MapWindow(const description::BoardDescription& description);
  void AttachPorts();

  std::vector<std::unique_ptr<RomImage>> roms_;
  std::unique_ptr<PciEcamWindow> window_;
};

// The configuration bytes of a [[pci.function]] entry laid over `base` (a dumped
// function's bytes, or zeros).
PciConfigSpace::Bytes BuildPciFunction(const description::PciFunctionDesc& desc,
                                       PciConfigSpace::Bytes base);

}  // namespace trevlo::board::devices
