#pragma once

#include <array>
#include <cstdint>

#include "board/description/board_description.h"
#include "board/devices/io_bus.h"
#include "platform/clock.h"

namespace trevlo::board::devices {

// The real-time clock and its battery-backed CMOS RAM. Registers 0x00-0x7F are reached
// through index port 0x70 (bit 7 of the index is the NMI mask, not part of the register
// number) and data port 0x71; an optional extended bank 0x80-0xFF through 0x72/0x73 or
// 0x74/0x75 (the index's low 7 bits pick the register in the bank).
//
// Registers 0x00, 0x02, 0x04, 0x06-0x09 give the board clock's time (BCD or binary and
// 12 or 24 hours as register 0x0B says); 0x0A's bit 7 is the update-in-progress flag,
// which reads 1 on two of every sixteen reads of the register, as a running clock's
// does, or on every read when stuck; 0x0C reads 0 and 0x0D reads 0x80 (power good).
// Everything else is plain battery-backed RAM.
class CmosRtc : public ByteIoDevice {
 public:
  static constexpr std::uint16_t kIndexPort = 0x70;
  static constexpr std::uint16_t kDataPort = 0x71;
  static constexpr std::uint8_t kStatusA = 0x0A;
  static constexpr std::uint8_t kStatusB = 0x0B;
  static constexpr unsigned kUpdateCycle = 16;

  using Contents = std::array<std::uint8_t, 256>;

  CmosRtc(platform::Clock& clock, description::CmosBank bank, description::UpdateFlag updateFlag,
          const Contents& contents);

  // The ports of the extended bank's pair, or 0 for none.
  std::uint16_t extendedIndexPort() const { return extendedPort_; }

  std::uint8_t Read8(std::uint16_t port) override;
  void Write8(std::uint16_t port, std::uint8_t value) override;

  // The stored bytes, for saving; dirty() once the program changed any of them.
  const Contents& contents() const { return bytes_; }
  bool dirty() const { return dirty_; }
  void MarkSaved() { dirty_ = false; }

  // What a fresh CMOS holds before any board file or saved state: zeros, with the
  // divider and rate in 0x0A and 24-hour BCD mode in 0x0B.
  static Contents PowerOnContents();

 private:
  std::uint8_t ReadRegister(std::uint8_t reg);
  void WriteRegister(std::uint8_t reg, std::uint8_t value);
  std::uint8_t TimeRegister(std::uint8_t reg);

  platform::Clock& clock_;
  description::UpdateFlag updateFlag_;
  std::uint16_t extendedPort_ = 0;
  Contents bytes_;
  std::uint8_t index_ = 0;
  std::uint8_t extendedIndex_ = 0x80;
  unsigned statusReads_ = 0;
  bool dirty_ = false;
};

}  // namespace trevlo::board::devices
