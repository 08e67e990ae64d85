#pragma once

// Board files of a host bridge at 00:00.0 behind the PCI configuration window at 0xE0000000,
// which the PCI cases, the trace cases and the hardware-access benchmarks build their boards
// on. Each ends in the bridge's table, so that a board may go on with more of the bridge's
// keys before its own functions and sections; an AMD bridge's board ends with the processor
// section it goes with. Beside them, the one PCI function that makes a board the maker's.

#include <cstdio>
#include <string>

#include "firmware/platform_identity.h"

namespace trevlo::test_support {

// An Intel host bridge (0x8086/0x29C0, class 0x060000).
inline constexpr const char* kIntelHostBridgeBoard = R"([pci]
window = 0xE0000000
[[pci.function]]
bdf = "00:00.0"
vendor = 0x8086
device = 0x29C0
class = 0x060000
)";

// An AMD host bridge (0x1022/0x9600), with no class of its own.
inline constexpr const char* kAmdHostBridgeBoard = R"([pci]
window = 0xE0000000
[[pci.function]]
bdf = "00:00.0"
vendor = 0x1022
device = 0x9600
)";

// The processor beside an AMD bridge: an AMD one whose MSR 0xC001001F (bit 46 lets the ports
// reach the extended configuration registers) holds 0.
inline constexpr const char* kAmdProcessor = R"([cpu]
vendor = "AuthenticAMD"
[[cpu.msr]]
number = 0xC001001F
value = 0
)";

// A PCI function at 00:00.0 (0x8086/0x1237) carrying the maker's subsystem vendor, so that
// the board check passes: a [[pci.function]] table, with no window of its own.
inline std::string MakersBoardFunction() {
  char toml[128];
  std::snprintf(toml, sizeof toml,
                "[[pci.function]]\nbdf = \"00:00.0\"\nvendor = 0x8086\ndevice = 0x1237\n"
                "subsystem_vendor = 0x%04X\n",
                firmware::PlatformIdentity::BoardVendorId);
  return toml;
}

}  // namespace trevlo::test_support
