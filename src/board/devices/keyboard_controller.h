#pragma once

#include <cstdint>
#include <optional>

#include "board/devices/a20_gate.h"
#include "board/devices/io_bus.h"

namespace trevlo::board::devices {

// The 8042 keyboard controller: data port 0x60, status (read) and command (write) port
// 0x64. Status bit 0: output buffer full; bit 1: input buffer full, set by each write
// until the controller has taken the byte (one status read later); bit 2: system flag.
// Commands modelled: 0x20 read command byte, 0x60 write command byte, 0xD0 read output
// port, 0xD1 write output port (its bit 1 drives the A20 gate; bit 0 low resets the
// machine), 0xDD/0xDF A20 off/on, 0xF0-0xFF pulse the output lines whose bit in the low
// nibble is 0 (0xFF pulses none; a pulse of line 0, as 0xFE, resets the machine). A reset
// ends the run as a board error (MachineReset).
// An unresponsive controller never empties its input buffer and ignores everything.
class KeyboardController : public ByteIoDevice {
 public:
  static constexpr std::uint16_t kDataPort = 0x60;
  static constexpr std::uint16_t kStatusPort = 0x64;

  KeyboardController(A20Gate& a20, bool responsive);

  std::uint8_t Read8(std::uint16_t port) override;
  void Write8(std::uint16_t port, std::uint8_t value) override;

  std::uint8_t outputPort() const { return outputPort_; }

 private:
  void Command(std::uint8_t command);
  void Data(std::uint8_t value);
  void SetOutputPort(std::uint8_t value);

  A20Gate& a20_;
  bool responsive_;
  bool inputFull_ = false;
  bool lastWasCommand_ = false;
  std::optional<std::uint8_t> pendingCommand_;  // a command waiting for its data byte
  std::optional<std::uint8_t> output_;          // the output buffer
  std::uint8_t lastData_ = 0;
  std::uint8_t commandByte_ = 0x45;
  std::uint8_t outputPort_ = 0xDD;  // reset line high, A20 (bit 1) low
};

}  // namespace trevlo::board::devices
