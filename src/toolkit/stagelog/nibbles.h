#pragma once

#include <cstdint>

// The 4-bit fields the stage log packs two to a byte.
namespace trevlo::toolkit::stagelog {

inline int High(std::uint8_t byte) {
  return byte >> 4;
}

inline int Low(std::uint8_t byte) {
  return byte & 0x0F;
}

inline std::uint8_t Pack(int high, int low) {
  return static_cast<std::uint8_t>(((high & 0x0F) << 4) | (low & 0x0F));
}

}  // namespace trevlo::toolkit::stagelog
