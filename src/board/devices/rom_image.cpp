/*
 * Assembles reads from the image bytes in little-endian order, relying on the caller to keep
 * offset and width within the image.
 */
#include "board/devices/rom_image.h"

namespace trevlo::board::devices {

std::uint32_t RomImage::Read(std::uint32_t offset, unsigned width) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < width / 8; ++i)
    value |= std::uint32_t{bytes_[offset + i]} << (8 * i);
  return value;
}

}  // namespace trevlo::board::devices
