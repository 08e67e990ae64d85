#pragma once

#include <cstdint>

namespace trevlo::hw {

// Every wait for a device's status bit gives up after a fixed number of status reads, so
// that a device that never answers cannot hang the program; the caller then gets a failure
// it can report. An ISA-speed port read takes about a microsecond, so the limits below allow
// far longer than any working device needs.

// Reads of the keyboard controller's status port (0x64) while its input buffer is full,
// per wait: about a quarter of a second. A controller answers within microseconds; one
// emulated by the firmware for a USB keyboard within a few milliseconds.
inline constexpr std::uint32_t kKeyboardControllerPolls = 0x40000;

// Reads of the AMD northbridge's indirect index register while its completion bit (31) is
// clear, per access.
inline constexpr std::uint32_t kAmdIndirectPolls = 0x10000;

// Reads of RTC status register A for one stable CMOS read or write, all retries together.
// The update-in-progress flag stays set for at most about 2 ms once a second.
inline constexpr std::uint32_t kCmosUpdatePolls = 0x10000;

// Reads of port 0x61 per refresh toggle; bit 4 toggles about every 15 microseconds.
inline constexpr std::uint32_t kRefreshTogglePolls = 0x10000;

}  // namespace trevlo::hw
