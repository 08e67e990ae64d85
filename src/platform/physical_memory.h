#pragma once

#include <cstdint>

namespace trevlo::platform {

// The 32-bit physical address space as the program reaches it through the FS segment
// (flat real mode): one access of the given width at a physical address. Accesses need not
// be aligned. Unbacked addresses read as all ones.
class PhysicalMemory {
 public:
  virtual ~PhysicalMemory() = default;

  virtual std::uint8_t Read8(std::uint32_t address) = 0;
  virtual std::uint16_t Read16(std::uint32_t address) = 0;
  virtual std::uint32_t Read32(std::uint32_t address) = 0;
  virtual void Write8(std::uint32_t address, std::uint8_t value) = 0;
  virtual void Write16(std::uint32_t address, std::uint16_t value) = 0;
  virtual void Write32(std::uint32_t address, std::uint32_t value) = 0;
};

}  // namespace trevlo::platform
