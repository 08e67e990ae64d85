#pragma once

#include <cstdint>

#include "board/devices/a20_gate.h"
#include "board/devices/io_bus.h"

namespace trevlo::board::devices {

// Port 0x92, system control port A ("fast A20"). Bit 1 drives the A20 gate beside the
// keyboard controller's output port; writing bit 0 as 1 resets the machine at once (fast
// reset), which ends the run as a board error; bits 7..2 hold what was written. Bit 0
// reads 0, as after the reset it would have caused.
class FastA20Port : public ByteIoDevice {
 public:
  static constexpr std::uint16_t kPort = 0x92;

  explicit FastA20Port(A20Gate& a20) : a20_(a20) {}

  std::uint8_t Read8(std::uint16_t port) override;
  void Write8(std::uint16_t port, std::uint8_t value) override;

 private:
  A20Gate& a20_;
  std::uint8_t value_ = 0;
};

}  // namespace trevlo::board::devices
