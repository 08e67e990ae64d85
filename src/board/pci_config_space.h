#pragma once

#include <array>
#include <cstdint>

namespace trevlo::board {

// One PCI function's 4 KiB configuration space. The identifying registers (vendor and
// device, revision and class, header type, and a type-0 header's subsystem identifiers)
// are read-only as in hardware; every other byte holds what is written.
class PciConfigSpace {
 public:
  static constexpr unsigned kSize = 4096;
  using Bytes = std::array<std::uint8_t, kSize>;

  explicit PciConfigSpace(const Bytes& bytes) : bytes_(bytes) {}

  std::uint8_t ReadByte(std::uint16_t reg) const { return bytes_[reg & 0xFFF]; }
  void WriteByte(std::uint16_t reg, std::uint8_t value) {
    reg &= 0xFFF;
    if (!ReadOnly(reg))
      bytes_[reg] = value;
  }

  const Bytes& bytes() const { return bytes_; }
  std::uint16_t vendor() const { return Word(0x00); }
  std::uint16_t device() const { return Word(0x02); }
  std::uint8_t revision() const { return bytes_[0x08]; }
  std::uint32_t classCode() const {
    return static_cast<std::uint32_t>(bytes_[0x0B] << 16 | bytes_[0x0A] << 8 | bytes_[0x09]);
  }
  std::uint8_t headerType() const { return bytes_[0x0E]; }
  std::uint16_t subsystemVendor() const { return Word(0x2C); }
  std::uint16_t subsystemDevice() const { return Word(0x2E); }

 private:
  std::uint16_t Word(unsigned reg) const {
    return static_cast<std::uint16_t>(bytes_[reg] | bytes_[reg + 1] << 8);
  }
  bool ReadOnly(std::uint16_t reg) const {
    if (reg < 0x04 || (reg >= 0x08 && reg < 0x0C) || reg == 0x0E)
      return true;
    return (bytes_[0x0E] & 0x7F) == 0 && reg >= 0x2C && reg < 0x30;
  }

  Bytes bytes_;
};

}  // namespace trevlo::board
