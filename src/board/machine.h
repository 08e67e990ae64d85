#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "board/a20_gate.h"
#include "board/board_description.h"
#include "board/board_files.h"
#include "board/cmos_rtc.h"
#include "board/cpu_state.h"
#include "board/cpuid_table.h"
#include "board/fast_a20_port.h"
#include "board/firmware_area.h"
#include "board/io_bus.h"
#include "board/keyboard_controller.h"
#include "board/memory_map.h"
#include "board/msr_file.h"
#include "board/pci_ecam_window.h"
#include "board/pci_host_bridge.h"
#include "board/rom_image.h"
#include "board/smi_latch.h"
#include "board/system_control_port.h"
#include "platform/clock.h"

namespace trevlo::board {

// The board's hardware, assembled from its description: the buses and every device on
// them. Building it throws BoardFault when the description cannot be realised (an image
// straddling the end of RAM, a window overlapping RAM, ...).
class Machine {
 public:
  Machine(const BoardDescription& description, const BoardFiles& files, platform::Clock& clock,
          const CmosRtc::Contents& cmos);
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
  void PlaceImages(const BoardDescription& description, const BoardFiles& files);
  void AddPciFunctions(const BoardDescription& description, const BoardFiles& files);
  void MapWindow(const BoardDescription& description);
  void AttachPorts();

  std::vector<std::unique_ptr<RomImage>> roms_;
  std::unique_ptr<PciEcamWindow> window_;
};

// The configuration bytes of a [[pci.function]] entry laid over `base` (a dumped
// function's bytes, or zeros).
PciConfigSpace::Bytes BuildPciFunction(const PciFunctionDesc& desc, PciConfigSpace::Bytes base);

}  // namespace trevlo::board
