/*
 * Models the keyboard controller's status, command and data ports, mainly for their control of the
 * A20 gate. A write to the status port is a command: it acts at once, leaves a reply in output_,
 * or waits in pendingCommand_ for the next data write. Commands that change the output port go
 * through SetOutputPort, which keeps the gate in step with bit 1.
 */
#include "board/keyboard_controller.h"

namespace trevlo::board {

KeyboardController::KeyboardController(A20Gate& a20, bool responsive)
    : a20_(a20), responsive_(responsive) {
  a20_.Set(false);
}

std::uint32_t KeyboardController::Read(std::uint16_t port, unsigned) {
  if (port == kStatusPort) {
    // Input-full stays set, so a program waiting for it to clear must rely on its own timeout.
    if (!responsive_)
      return 0x02;
    // After command 0xD0 the first status read gives 0x14 + 0x01 + 0x02 + 0x08 = 0x1F, the next
    // 0x1D.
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
  // With no reply waiting, the last byte read is repeated.
  return lastData_;
}

void KeyboardController::Write(std::uint16_t port, unsigned, std::uint32_t value) {
  if (!responsive_)
    return;
  inputFull_ = true;
  lastWasCommand_ = port == kStatusPort;
  const auto byte = static_cast<std::uint8_t>(value);
  if (port == kStatusPort) {
    Command(byte);
  } else {
    Data(byte);
  }
}

void KeyboardController::Command(std::uint8_t command) {
  // A new command cancels one still waiting for its data byte.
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
      break;  // pulses (0xF0-0xFF) and the rest change nothing the board models
  }
}

void KeyboardController::Data(std::uint8_t value) {
  if (!pendingCommand_)
    return;  // a byte for the keyboard itself
  const std::uint8_t command = *pendingCommand_;
  pendingCommand_.reset();
  // Only 0x60 and 0xD1 are ever stored as pending, so the other branch is 0x60.
  if (command == 0xD1) {
    SetOutputPort(value);
  } else {
    commandByte_ = value;
  }
}

void KeyboardController::SetOutputPort(std::uint8_t value) {
  outputPort_ = value;
  a20_.Set((value & 0x02) != 0);
}

}  // namespace trevlo::board
