#include "board/devices/keyboard_controller.h"

#include <cstdio>
#include <string>

#include "board/devices/machine_reset.h"

namespace trevlo::board::devices {

namespace {

constexpr std::uint8_t kResetLine = 0x01;  // output port bit 0, active low

std::string Hex8(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

}  // namespace

KeyboardController::KeyboardController(A20Gate& a20, bool responsive)
    : a20_(a20), responsive_(responsive) {
  a20_.Set(false);
}

std::uint8_t KeyboardController::Read8(std::uint16_t port) {
  if (port == kStatusPort) {
    if (!responsive_)
      return 0x02;
    std::uint8_t status = 0x14;  // system flag, keyboard not inhibited
    if (output_)
      status |= 0x01;
    if (inputFull_)
      status |= 0x02;
    if (lastWasCommand_)
      status |= 0x08;
    inputFull_ = false;  // taken by the time the program looks again
    return status;
  }
  if (output_) {
    lastData_ = *output_;
    output_.reset();
  }
  return lastData_;
}

void KeyboardController::Write8(std::uint16_t port, std::uint8_t byte) {
  if (!responsive_)
    return;
  inputFull_ = true;
  lastWasCommand_ = port == kStatusPort;
  if (port == kStatusPort) {
    Command(byte);
  } else {
    Data(byte);
  }
}

void KeyboardController::Command(std::uint8_t command) {
  pendingCommand_.reset();
  switch (command) {
    case 0x20:
      output_ = commandByte_;
      break;
    case 0x60:
    case 0xD1:
      pendingCommand_ = command;
      break;
    case 0xD0:
      output_ = outputPort_;
      break;
    case 0xDD:
      SetOutputPort(static_cast<std::uint8_t>(outputPort_ & ~0x02));
      break;
    case 0xDF:
      SetOutputPort(static_cast<std::uint8_t>(outputPort_ | 0x02));
      break;
    default:
      // A pulse command pulses low the output lines whose bit in its low nibble is 0; line
      // 0 is the processor's reset.
      if ((command & 0xF0) == 0xF0 && (command & kResetLine) == 0) {
        throw MachineReset("it sent the keyboard controller the pulse command " + Hex8(command) +
                           ", which pulses the reset line");
      }
      break;  // other pulses and the rest change nothing the board models
  }
}

void KeyboardController::Data(std::uint8_t value) {
  if (!pendingCommand_)
    return;  // a byte for the keyboard itself
  const std::uint8_t command = *pendingCommand_;
  pendingCommand_.reset();
  if (command == 0xD1) {
    SetOutputPort(value);
  } else {
    commandByte_ = value;
  }
}

void KeyboardController::SetOutputPort(std::uint8_t value) {
  if ((value & kResetLine) == 0) {
    throw MachineReset("it wrote " + Hex8(value) +
                       " to the keyboard controller's output port, whose bit 0 low is the "
                       "reset line");
  }
  outputPort_ = value;
  a20_.Set((value & 0x02) != 0);
}

}  // namespace trevlo::board::devices
