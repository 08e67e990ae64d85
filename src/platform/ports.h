#pragma once

#include <cstdint>

namespace trevlo::platform {

// x86 I/O port space: single in/out accesses of 8, 16 or 32 bits.
class Ports {
 public:
  virtual ~Ports() = default;

  virtual std::uint8_t In8(std::uint16_t port) = 0;
  virtual std::uint16_t In16(std::uint16_t port) = 0;
  virtual std::uint32_t In32(std::uint16_t port) = 0;
  virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
  virtual void Out16(std::uint16_t port, std::uint16_t value) = 0;
  virtual void Out32(std::uint16_t port, std::uint32_t value) = 0;
};

}  // namespace trevlo::platform
