/*
 * Fills and exposes the firmware range inside MemoryMap's RAM, after checking that a store stays
 * within it.
 */
#include "board/devices/firmware_area.h"

#include "board/board_fault.h"

namespace trevlo::board::devices {

void FirmwareArea::Load(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  // Subtracting instead of adding keeps the test from overflowing: at 0xFFFFF the room left is one
  // byte.
  if (address < kBase || address - kBase > kSize || bytes.size() > kSize - (address - kBase)) {
    throw BoardFault("store outside the firmware area 0x000E0000-0x000FFFFF");
  }
  memory_.Load(address, bytes);
}

std::span<const std::uint8_t> FirmwareArea::bytes() const {
  return {memory_.ram().Bytes(kBase, kSize), kSize};
}

}  // namespace trevlo::board::devices
