/*
 * Keeps the low four bits written and returns them with bit 4, which flips on every read.
 */
#include "board/devices/system_control_port.h"

namespace trevlo::board::devices {

std::uint8_t SystemControlPort::Read8(std::uint16_t) {
  refresh_ = !refresh_;
  return static_cast<std::uint8_t>(control_ | (refresh_ ? 0x10 : 0x00));
}

void SystemControlPort::Write8(std::uint16_t, std::uint8_t value) {
  control_ = static_cast<std::uint8_t>(value & 0x0F);
}

}  // namespace trevlo::board::devices
