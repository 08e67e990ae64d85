#pragma once

// Pieces of board descriptions that several of the hardware-access cases' boards share, each
// a whole TOML table (or two) ending in a newline, to be put between the boards' own lines.

#include <cstdint>
#include <cstdio>
#include <string>

namespace trevlo::hw::testing {

// The AMD host bridge at 00:00.0 (0x1022/0x1450), single-function unless the board adds a
// header_type line right behind it.
inline constexpr const char* kAmdHostBridge = R"([[pci.function]]
bdf = "00:00.0"
vendor = 0x1022
device = 0x1450
class = 0x060000
)";

// CMOS registers 0x10-0x11 holding 0x05 0xA5, and 0x12FF in the first checksum (0x2E-0x2F).
inline constexpr const char* kCmosChecksummedBytes = R"([[cmos.bytes]]
register = 0x10
values = [0x05, 0xA5]
[[cmos.bytes]]
register = 0x2E
values = [0x12, 0xFF]
)";

// The network controller at 01:02.3 (0x1AF4/0x1000, with no function 0 beside it) holding
// 11 22 33 44 at configuration register `offset`.
inline std::string NicFunction(std::uint16_t offset) {
  char bytes[80];
  std::snprintf(bytes, sizeof bytes,
                "bytes = [{ offset = 0x%X, values = [0x11, 0x22, 0x33, 0x44] }]\n", offset);
  return std::string(R"([[pci.function]]
bdf = "01:02.3"
vendor = 0x1AF4
device = 0x1000
class = 0x020000
)") + bytes;
}

}  // namespace trevlo::hw::testing
