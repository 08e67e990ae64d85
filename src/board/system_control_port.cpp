/*
 * Keeps the low four bits of the latest write and flips bit 4 on each read, so a program polling
 * for that bit to change does not wait forever.
 */
#include "board/system_control_port.h"

namespace trevlo::board {

std::uint32_t SystemControlPort::Read(std::uint16_t, unsigned) {
  refresh_ = !refresh_;
  return static_cast<std::uint32_t>(control_ | (refresh_ ? 0x10 : 0x00));
}

void SystemControlPort::Write(std::uint16_t, unsigned, std::uint32_t value) {
  control_ = static_cast<std::uint8_t>(value & 0x0F);
}

}  // namespace trevlo::board
