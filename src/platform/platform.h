#pragma once

#include <cstdint>
#include <optional>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/low_memory.h"
#include "platform/physical_memory.h"
#include "platform/ports.h"
#include "platform/processor.h"
#include "platform/variable_transport.h"

namespace trevlo::platform {

// Everything the system reaches outside itself. One object per run, handed to the system
// by the program's entry; a backend (the virtual board, or a real machine) implements it.
class Platform {
 public:
  virtual ~Platform() = default;

  virtual Ports& ports() = 0;
  virtual PhysicalMemory& memory() = 0;
  virtual Processor& processor() = 0;
  virtual LowMemory& lowMemory() = 0;
  virtual Dos& dos() = 0;
  virtual Console& console() = 0;
  virtual Bios& bios() = 0;
  virtual Clock& clock() = 0;

  // The road to the firmware's variables that the user chose instead of the SMI, or nullptr
  // for the SMI (the default).
  virtual VariableTransport* variableTransport() { return nullptr; }

  // The physical address of the ACPI root pointer (RSDP) as the platform's own firmware
  // interface tells it: on a UEFI machine the EFI configuration table's ACPI 2.0 entry, else
  // its ACPI 1.0 entry. Nothing where the platform tells none (a legacy BIOS, the virtual
  // board). The system's search of the legacy area comes first; this is where it looks when
  // that area holds no RSDP.
  virtual std::optional<std::uint64_t> FirmwareRsdpAddress() { return std::nullopt; }
};

}  // namespace trevlo::platform
