#pragma once

#include <cstdint>

namespace trevlo::formats {

// The legacy firmware area 0xE0000-0xFFFFF, where a board shows the last 128 KiB of its
// firmware image (a smaller image ends at 0xFFFFF). The running firmware's identity record
// and the tables the system looks for lie here, so a package's image must carry its record
// in that part.
inline constexpr std::uint32_t kFirmwareAreaBase = 0xE0000;
inline constexpr std::uint32_t kFirmwareAreaSize = 0x20000;

}  // namespace trevlo::formats
