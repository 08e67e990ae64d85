#pragma once

#include <cstdint>

#include "board/devices/io_bus.h"

namespace trevlo::board::devices {

// Port 0x61, system control port B. Bit 4 is the memory refresh request, which toggles on
// every read as the refresh timer runs; bits 3..0 (speaker and timer gate controls) hold
// what was written; the rest read 0.
class SystemControlPort : public ByteIoDevice {
 public:
  static constexpr std::uint16_t kPort = 0x61;

  std::uint8_t Read8(std::uint16_t port) override;
  void Write8(std::uint16_t port, std::uint8_t value) override;

 private:
  std::uint8_t control_ = 0;
  bool refresh_ = false;
};

}  // namespace trevlo::board::devices
