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

// The board's SMRAM: the compatible SMRAM segment 0xA0000-0xBFFFF, where the firmware's SMI
// handler keeps itself. A call never reaches it, whatever it names (the system's buffers lie
// below it).
inline constexpr std::uint32_t kSmramBase = 0xA0000;
inline constexpr std::uint32_t kSmramSize = 0x20000;

// The board's RAM, untraced: the handler's accesses are the firmware's own, not the program's.
// It reads all of RAM but SMRAM and writes RAM outside SMRAM and the write-protected firmware
// area.
class RamSmmMemory : public SmmMemory {
 public:
  explicit RamSmmMemory(devices::MemoryMap& memory) : memory_(memory) {}

  bool Readable(std::uint32_t address, std::uint64_t size) const override {
    const std::uint64_t end = std::uint64_t{address} + size;
    return end <= memory_.ramSize() && !Overlaps(address, end, kSmramBase, kSmramSize);
  }
  bool Writable(std::uint32_t address, std::uint64_t size) const override {
    const std::uint64_t end = std::uint64_t{address} + size;
    return Readable(address, size) && !Overlaps(address, end, devices::MemoryMap::kFirmwareAreaBase,
                                                devices::MemoryMap::kFirmwareAreaSize);
  }
  bool Read(std::uint32_t address, std::span<std::uint8_t> out) const override;
  bool Write(std::uint32_t address, std::span<const std::uint8_t> bytes) override;

 private:
  static bool Overlaps(std::uint64_t address, std::uint64_t end, std::uint64_t base,
                       std::uint64_t size) {
    return address < base + size && base < end;
  }

  devices::MemoryMap& memory_;
};

}  // namespace trevlo::board::fw
