#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/devices/ram.h"
#include "formats/firmware_area.h"

namespace trevlo::board::devices {

// A device decoding a range of physical addresses (the PCI configuration window, a ROM).
class MemoryDevice {
 public:
  virtual ~MemoryDevice() = default;
  // One access of `width` bits at `offset` from the device's base; the access lies wholly
  // inside the device's range.
  virtual std::uint32_t Read(std::uint32_t offset, unsigned width) = 0;
  virtual void Write(std::uint32_t offset, unsigned width, std::uint32_t value) = 0;
};

// The physical address space after the A20 gate: RAM from 0 upward, the firmware area
// 0xE0000-0xFFFFF as write-protected shadow RAM, devices mapped at fixed ranges above RAM,
// and unbacked space that reads all ones and ignores writes.
class MemoryMap {
 public:
  static constexpr std::uint32_t kFirmwareAreaBase = formats::kFirmwareAreaBase;
  static constexpr std::uint32_t kFirmwareAreaSize = formats::kFirmwareAreaSize;
  // The conventional RAM the program's low memory buffers come from (0x10000-0x9FFFF), which
  // the firmware's tables must leave free.
  static constexpr std::uint32_t kLowMemoryBase = 0x10000;
  static constexpr std::uint32_t kLowMemoryEnd = 0xA0000;

  // RAM must reach at least past the firmware area (1 MiB).
  explicit MemoryMap(std::uint32_t ramSize);

  Ram& ram() { return ram_; }
  std::uint32_t ramSize() const { return ram_.size(); }

  // Maps `device` over [base, base + size). Throws BoardFault when the range overlaps RAM,
  // another device or the top of the address space.
  void Map(std::uint32_t base, std::uint32_t size, MemoryDevice& device, std::string name);

  // True when the byte at `address` is RAM the program may write (not the firmware area).
  bool RamWritable(std::uint32_t address) const {
    return address < ram_.size() && address - kFirmwareAreaBase >= kFirmwareAreaSize;
  }

  // One access at a physical address; accesses that leave RAM or cross a device's edge
  // are split into bytes.
  std::uint32_t Read(std::uint32_t address, unsigned width);
  void Write(std::uint32_t address, unsigned width, std::uint32_t value);

  // The board's own stores (firmware tables), not the program's: writes RAM including the
  // firmware area. The range must lie in RAM.
  void Load(std::uint32_t address, std::span<const std::uint8_t> bytes);

  struct Region {
    std::uint32_t base;
    std::uint32_t size;
    MemoryDevice* device;
    std::string name;
  };
  const std::vector<Region>& regions() const { return regions_; }

 private:
  const Region* Find(std::uint32_t address) const;
  std::uint8_t ReadByte(std::uint32_t address);
  void WriteByte(std::uint32_t address, std::uint8_t value);

  Ram ram_;
  std::vector<Region> regions_;  // sorted by base, disjoint, all above RAM
};

}  // namespace trevlo::board::devices
