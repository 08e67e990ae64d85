/*
 * Reads array bytes, wrapping addresses at 64 KiB: 0x200000 reads index 0.
 */
#include "array_source.h"

namespace trevlo::bench {

std::uint8_t ArraySource::Read8(std::uint32_t address) {
  return bytes[address & 0xFFFF];
}

}  // namespace trevlo::bench
