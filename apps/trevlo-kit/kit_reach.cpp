/*
 * Describes what each kind of command uses of the machine: the host access it needs, the set-up to
 * run first, and a sentence naming both. Apart from Everything, the factories start from Nothing
 * and switch on only what they use. The sentence is written by hand beside the flags, so a change
 * to one must be carried into the other.
 */
#include "kit_reach.h"

namespace trevlo::kit {

namespace {

constexpr const char* kPciPorts = "PCI configuration through ports 0xCF8-0xCFF";

// Needs with nothing in them; each kind of command adds what it uses.
KitReach Nothing() {
  // Each field is cleared by name rather than left to its default. A need added to the structure
  // must be cleared here too, or the narrow commands would take on its default.
  KitReach reach;
  reach.needs.ports = false;
  reach.needs.memory = false;
  reach.needs.msr = false;
  reach.needs.lowMemory = false;
  reach.needs.fatDrive = false;
  reach.needs.portRanges.clear();
  reach.setUp.discovery = false;
  reach.setUp.amdExtendedCf8 = false;
  reach.variables = false;
  return reach;
}

}  // namespace

KitReach KitReach::Everything() {
  KitReach reach;
  // Starts from the host's full set for a tool and takes away one need, the reverse of the
  // factories below.
  reach.needs = host::HostNeeds::Tool();
  // The commands read and write no files of a drive the firmware must find: the current
  // directory may lie on any file system.
  reach.needs.fatDrive = false;
  reach.what = std::string(kPciPorts) +
               ", physical memory through /dev/mem (the PCI configuration window, the "
               "firmware's identity record, the ACPI tables), CMOS through ports 0x70-0x75 and "
               "the processor's model-specific registers through the msr device, reading and "
               "writing what the command names";
  return reach;
}

KitReach KitReach::Cmos() {
  KitReach reach = Nothing();
  reach.needs.ports = true;
  reach.needs.portRanges = {{0x70, 2}};
  reach.what = "CMOS through ports 0x70-0x75, reading and writing what the command names";
  return reach;
}

KitReach KitReach::PciPorts(bool extended) {
  KitReach reach = Nothing();
  reach.needs.ports = true;
  // First port and count: 8 ports from 0xCF8 end at 0xCFF, covering the address and data
  // registers.
  reach.needs.portRanges = {{0xCF8, 8}};
  reach.what = kPciPorts;
  // The MSR access and the set-up that uses it go together; registers below 0x100 need neither.
  if (extended) {
    reach.needs.msr = true;
    reach.setUp.amdExtendedCf8 = true;
    reach.what +=
        " and, on an AMD northbridge, its configuration MSR through the msr device (the set-up "
        "that lets the ports reach extended registers)";
  }
  reach.what += ", reading and writing what the command names";
  return reach;
}

KitReach KitReach::PciWindow() {
  KitReach reach = Nothing();
  // The ports are needed even for window accesses, because discovery compares reads through the
  // window with reads through the ports.
  reach.needs.ports = true;
  reach.needs.memory = true;
  reach.needs.portRanges = {{0xCF8, 8}};
  reach.setUp.discovery = true;
  reach.what = std::string(kPciPorts) +
               " and physical memory through /dev/mem (the window discovery and the PCI "
               "configuration window), reading and writing what the command names";
  return reach;
}

KitReach KitReach::Identity() {
  KitReach reach = Nothing();
  reach.needs.ports = true;
  reach.needs.memory = true;
  reach.needs.portRanges = {{0xCF8, 8}};
  reach.what = std::string(kPciPorts) +
               " (the board check) and physical memory through /dev/mem (the firmware's "
               "identity record), reading only";
  return reach;
}

// The caller's text lands inside the parentheses, so it should be a noun phrase naming what is
// read.
KitReach KitReach::Memory(const std::string& what) {
  KitReach reach = Nothing();
  reach.needs.memory = true;
  reach.what = "physical memory through /dev/mem (" + what + "), reading only";
  return reach;
}

KitReach KitReach::Variables(bool efivarfs) {
  KitReach reach = Nothing();
  reach.variables = true;
  // Through efivarfs no direct hardware access is asked for: the needs stay cleared and `what`
  // stays empty.
  if (efivarfs) {
    return reach;
  }
  reach.needs.ports = true;
  reach.needs.memory = true;
  // The SMI handler is given buffers by physical address, hence locked low pages besides the port
  // and memory access.
  reach.needs.lowMemory = true;
  reach.what =
      "physical memory through /dev/mem (the ACPI tables that name the SMI command port), that "
      "port and locked low pages for the SMI's buffers";
  return reach;
}

}  // namespace trevlo::kit
