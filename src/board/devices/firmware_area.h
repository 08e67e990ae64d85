#pragma once

#include <cstdint>
#include <span>

#include "board/devices/memory_map.h"

namespace trevlo::board::devices {

// The legacy firmware area 0xE0000-0xFFFFF: shadow RAM that the firmware filled at
// start-up and then write-protected, so the program reads it at RAM speed and its writes
// are ignored. The board places the firmware's tables and signatures here.
class FirmwareArea {
 public:
  static constexpr std::uint32_t kBase = MemoryMap::kFirmwareAreaBase;
  static constexpr std::uint32_t kSize = MemoryMap::kFirmwareAreaSize;

  explicit FirmwareArea(MemoryMap& memory) : memory_(memory) {}

  // Stores bytes at a physical address inside the area. Throws BoardFault when the range
  // leaves it.
  void Load(std::uint32_t address, std::span<const std::uint8_t> bytes);
  std::span<const std::uint8_t> bytes() const;

 private:
  MemoryMap& memory_;
};

}  // namespace trevlo::board::devices
