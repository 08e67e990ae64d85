#pragma once

#include <cstdint>

#include "hw/hardware_access.h"

namespace trevlo::hw {

// The battery-backed CMOS RAM of the real-time clock: registers 0x00..0x7F through the
// index/data pair 0x70/0x71, and an extended bank 0x80..0xFF through a second pair found at
// construction (0x72/0x73 or 0x74/0x75). Keeps the two additive checksums stored in CMOS
// up to date when asked to. All port traffic goes through HardwareAccess's IndexedRead and
// IndexedWrite.
class CmosAccess {
 public:
  enum Bank : std::uint16_t { kNoBank = 0, kBank72 = 1, kBank74 = 2 };

  static constexpr std::uint16_t kStandardIndexPort = 0x70;
  static constexpr std::uint16_t kStandardDataPort = 0x71;
  static constexpr std::uint8_t kStatusA = 0x0A;        // bit 7: update in progress
  static constexpr std::uint8_t kProbeRegister = 0x90;  // bank detection
  static constexpr std::uint8_t kProbeValue = 0x69;

  // Detects the extended bank: the probe register is saved, written with kProbeValue, read
  // back and restored through 0x72/0x73, then, if that pair did not answer, 0x74/0x75.
  explicit CmosAccess(HardwareAccess& hardware);

  // The extended bank found (a Bank value).
  std::uint16_t bank = kNoBank;
  // True when no bank was found because a wait on the clock's update flag gave up during
  // the detection: whether the board has a bank is then unknown, not "none".
  bool detectionTimedOut = false;

  // Registers below 0x80 go through 0x70/0x71; registers from 0x80 through the extended
  // bank's pair. Without a bank, a read goes to 0x70/0x71 with the register number written
  // unchanged, and a write is refused (false, nothing written).
  std::uint8_t Read(std::uint8_t reg);
  bool Write(std::uint8_t reg, std::uint8_t value);

  // First checksum: high byte in 0x2E, low byte in 0x2F; second: 0x3E, 0x3F. Both through
  // 0x70/0x71, high byte written first.
  std::uint16_t ReadChecksum();
  void WriteChecksum(std::uint16_t value);
  std::uint16_t ReadChecksum2();
  void WriteChecksum2(std::uint16_t value);

  // Writes the register and corrects the checksum that covers it by the difference, in
  // wrapping 16-bit arithmetic: the first for registers 0x10-0x2D, the second for 0x2E and
  // above except its own bytes 0x3E and 0x3F. The clock and status registers 0x00-0x0F are
  // covered by neither, and their write changes no checksum. False, with nothing written
  // and no checksum changed, when the register cannot be written.
  bool WriteWithChecksum(std::uint8_t reg, std::uint8_t value);
  // Whether a checksum covers the register, so that WriteWithChecksum corrects one.
  static bool HasChecksum(std::uint8_t reg);

  // The bits under mask packed down to bit 0, in their order: the mask's lowest bit gives
  // bit 0, its next bit bit 1, and so on (for a contiguous mask, a plain shift). A mask's
  // bits need not be contiguous.
  std::uint8_t ReadField(std::uint8_t reg, std::uint8_t mask);
  // Replaces the bits under mask with value, its bit 0 going to the mask's lowest bit, its
  // bit 1 to the next, and so on, through WriteWithChecksum; no bit outside the mask
  // changes. False, writing nothing, when value has more bits than the mask or the
  // register cannot be written.
  bool WriteField(std::uint8_t reg, std::uint8_t mask, std::uint8_t value);

  // A read (write) that no clock update overlapped: waits until the update flag is clear,
  // accesses the register through the given pair, and starts again if the flag is set
  // afterwards. The flag reads of one operation are bounded (kCmosUpdatePolls); false when
  // the flag never cleared long enough.
  bool ReadStable(std::uint16_t indexPort, std::uint16_t dataPort, std::uint8_t reg,
                  std::uint8_t& value);
  bool ReadStable(std::uint8_t reg, std::uint8_t& value);
  bool WriteStable(std::uint16_t indexPort, std::uint16_t dataPort, std::uint8_t reg,
                   std::uint8_t value);
  bool WriteStable(std::uint8_t reg, std::uint8_t value);

 private:
  bool HasBank() const;
  bool ProbeBank(std::uint16_t indexPort, std::uint16_t dataPort, bool& timedOut);
  std::uint16_t ReadChecksumAt(std::uint8_t high);
  void WriteChecksumAt(std::uint8_t high, std::uint16_t value);
  bool UpdateInProgress();
  bool WaitUpdateClear(std::uint32_t& polls);

  HardwareAccess& hardware;
};

}  // namespace trevlo::hw
