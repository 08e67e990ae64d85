#pragma once

#include <string>
#include <vector>

#include "firmware/acpi_tables.h"
#include "formats/guid.h"
#include "hw/hardware_access.h"
#include "platform/platform.h"
#include "toolkit/capture/captured_board.h"

namespace trevlo::toolkit::capture {

// A variable the capture reads by name (the SMI variable service has no way to list them).
struct VariableName {
  std::string name;
  formats::Guid guid;
};

struct CaptureOptions {
  bool cmos = true;  // false: the CMOS is not read (it can hold a setup password's checksum)
  // Variables of this system's own GUIDs beyond the ones the capture knows by name.
  std::vector<VariableName> knownVariables;
  // The longest ACPI table taken, and the bound of the table walks (the locator's own unless
  // a caller that laid out the memory itself lowers it).
  std::uint32_t maxTableLength = firmware::AcpiTables::kMaxTableLength;
};

// Reads the board behind `hardware` (set up with HardwareAccess::SetUp::kReadOnly) and
// changes nothing on it: the only writes are to the index and address ports that reads go
// through (the PCI address port 0xCF8, the CMOS index ports 0x70 and 0x72 or 0x74), and the
// variable reads through the firmware's SMI (a GetVariable call block in the program's own
// low memory buffers, and the command byte to the SMI command port), which change nothing
// the firmware keeps. Reads:
//   - every present PCI function of buses 0-255 (4096 bytes through the configuration
//     window where it reaches the function, else 256 bytes through the ports, or 4096 where
//     the port path already reaches extended registers), and the window's base;
//   - the firmware area 0xE0000-0xFFFFF, and every ACPI table the walk reaches (and the
//     XSDT with the tables it lists) outside it, at their physical addresses;
//   - the CMOS registers 0x00-0x7F and an extended bank (0x72/0x73, else 0x74/0x75, taken as
//     present when it reads anything but all ones), and the clock they show;
//   - the CPU vendor (CPUID leaf 0) and the MSRs the system reads;
//   - the SMI command port, whether the firmware's handler answers a variable read, and the
//     variables of this system's own GUIDs: the flash request, the setup profiles (the
//     layout version, the slots, the name list and the profiles it names) and
//     `options.knownVariables`, through the SMI or the platform's variable transport.
// The RAM size is not something the hardware tells; the caller sets it.
CapturedBoard ReadBoard(hw::HardwareAccess& hardware, platform::Platform& platform,
                        const CaptureOptions& options);

}  // namespace trevlo::toolkit::capture
