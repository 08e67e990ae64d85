/*
 * Answers port 0x92 from two places, the A20 gate for bit 1 and the last written byte for bits
 * 7..2, and turns a write with bit 0 set into a MachineReset.
 */
#include "board/devices/fast_a20_port.h"

#include <cstdio>
#include <string>

#include "board/board_fault.h"
#include "board/devices/machine_reset.h"

namespace trevlo::board::devices {

namespace {

constexpr std::uint8_t kFastReset = 0x01;
constexpr std::uint8_t kA20 = 0x02;

}  // namespace

std::uint8_t FastA20Port::Read8(std::uint16_t) {
  return static_cast<std::uint8_t>((value_ & ~(kFastReset | kA20)) | (a20_.fast() ? kA20 : 0));
}

void FastA20Port::Write8(std::uint16_t, std::uint8_t byte) {
  // Tested before anything is stored, so a write of 0x03 throws and leaves value_ and the gate
  // unchanged.
  if ((byte & kFastReset) != 0) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    throw MachineReset(std::string("it wrote ") + text +
                       " to port 0x92, whose bit 0 is the fast reset");
  }
  value_ = byte;
  a20_.SetFast((byte & kA20) != 0);
}

}  // namespace trevlo::board::devices
