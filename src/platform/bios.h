#pragma once

#include <cstdint>

namespace trevlo::platform {

// PC BIOS services.
class Bios {
 public:
  virtual ~Bios() = default;

  // Keyboard service interrupt 0x16, AH = 0x05: places a keystroke (scan code high byte,
  // character low byte) in the keyboard buffer. False when the buffer is full.
  virtual bool PushKeystroke(std::uint16_t keystroke) = 0;

  // Continue at the processor's reset entry FFFF:0000: a warm restart. The warm-boot flag
  // at 0040:0072 is the caller's to write before. A backend that stays in control (the
  // virtual board) returns and hands over to the firmware start-up once the program has
  // ended; one on a real machine does not return.
  virtual void WarmRestart() = 0;
};

}  // namespace trevlo::platform
