#pragma once

#include <cstdint>
#include <span>

#include "board/devices/memory_map.h"

namespace trevlo::board::fw {

// Physical memory as the firmware's SMI handler reaches it: by physical address, with every
// range checked before a byte moves. Nothing outside memory is ever touched.
class SmmMemory {
 public:
  virtual ~SmmMemory() = default;

  // True when [address, address + size) lies wholly in memory the handler may read (write).
  virtual bool Readable(std::uint32_t address, std::uint64_t size) const = 0;
  virtual bool Writable(std::uint32_t address, std::uint64_t size) const = 0;
  // Copies bytes out or in; false, with nothing moved, when the range fails the test above.
  virtual bool Read(std::uint32_t address, std::span<std::uint8_t> out) const = 0;
  virtual bool Write(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;
};

// The board's RAM, untraced: the handler's accesses are the firmware's own, not the program's.
// It reads all of RAM and writes RAM outside the write-protected firmware area.
class RamSmmMemory : public SmmMemory {
 public:
  explicit RamSmmMemory(devices::MemoryMap& memory) : memory_(memory) {}

  bool Readable(std::uint32_t address, std::uint64_t size) const override {
    return std::uint64_t{address} + size <= memory_.ramSize();
  }
  bool Writable(std::uint32_t address, std::uint64_t size) const override {
    const std::uint64_t end = std::uint64_t{address} + size;
    return end <= memory_.ramSize() && (end <= devices::MemoryMap::kFirmwareAreaBase ||
                                        address >= devices::MemoryMap::kFirmwareAreaBase +
                                                       devices::MemoryMap::kFirmwareAreaSize);
  }
  bool Read(std::uint32_t address, std::span<std::uint8_t> out) const override;
  bool Write(std::uint32_t address, std::span<const std::uint8_t> bytes) override;

 private:
  devices::MemoryMap& memory_;
};

}  // namespace trevlo::board::fw
