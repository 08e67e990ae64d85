#pragma once

#include <string>

#include "host/host_options.h"
#include "hw/hardware_access.h"

namespace trevlo::kit {

// What a command reaches on this machine: the access methods the backend checks and opens
// for it, the parts of the hardware set-up it runs, and the words that say so. A command
// asks only for what its own work and set-up use, so that a machine without the msr device
// still reads CMOS, say. (A virtual board always runs the whole set-up: nothing there is
// refused, and its trace stays that of every command.)
struct KitReach {
  host::HostNeeds needs;
  hw::SetUpParts setUp;
  // What the command reaches, for the text that says what it would do on this machine
  // (beside the firmware variables); may be empty.
  std::string what;
  bool variables = true;  // it reaches firmware variables too (the SMI or efivarfs)

  // Everything the tool's run reaches: PCI, CMOS, memory, MSRs and the SMI buffers, with
  // the whole set-up.
  static KitReach Everything();
  // CMOS through its index and data ports.
  static KitReach Cmos();
  // PCI configuration through ports 0xCF8-0xCFF; `extended`: registers 0x100 and above,
  // which need the AMD northbridge's set-up and so the msr device.
  static KitReach PciPorts(bool extended);
  // PCI configuration through the memory-mapped window: the ports and physical memory, and
  // the window discovery.
  static KitReach PciWindow();
  // The PCI board check through the ports and the identity record in physical memory.
  static KitReach Identity();
  // Physical memory only; `what` names what is read there.
  static KitReach Memory(const std::string& what);
  // Firmware variables: through efivarfs alone, or through the SMI, which needs the ACPI
  // tables in physical memory for its port, the port itself and locked low pages.
  static KitReach Variables(bool efivarfs);
};

}  // namespace trevlo::kit
