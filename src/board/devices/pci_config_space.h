#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "board/description/pci_bar.h"
#include "formats/little_endian.h"
#include "formats/pci_config_header.h"

namespace trevlo::board::devices {

// One PCI function's 4 KiB configuration space. The identifying registers (vendor and
// device, revision and class, header type, and a type-0 header's subsystem identifiers)
// are read-only as in hardware. The status register (0x06, and a type-1 header's secondary
// status at 0x1E) is read-only apart from its error bits 8 and 11-15, which a write of 1
// clears (a read-modify-write of the command register, which writes the status word back,
// so clears the errors it read). A function that declares BARs decodes them as hardware
// does (description::PciBar): writing all ones reads back the size mask; its undeclared BARs read 0
// and take no writes. Every other byte holds what is written.
class PciConfigSpace {
 public:
  static constexpr unsigned kSize = 4096;
  using Bytes = std::array<std::uint8_t, kSize>;

  // `bars`, when any, must pass CheckPciBars for the header type in `bytes`.
  explicit PciConfigSpace(const Bytes& bytes, std::span<const description::PciBar> bars = {});

  std::uint8_t ReadByte(std::uint16_t reg) const { return bytes_[reg & 0xFFF]; }
  void WriteByte(std::uint16_t reg, std::uint8_t value) {
    reg &= 0xFFF;
    if (reg < kHeaderEnd) {
      WriteHeaderByte(reg, value);
    } else {
      bytes_[reg] = value;
    }
  }

  const Bytes& bytes() const { return bytes_; }
  std::uint16_t vendor() const { return formats::LoadLe16(bytes_, Header::kVendorId); }
  std::uint16_t device() const { return formats::LoadLe16(bytes_, Header::kDeviceId); }
  std::uint8_t revision() const { return bytes_[Header::kRevisionId]; }
  std::uint32_t classCode() const { return formats::LoadLe24(bytes_, Header::kClassCode); }
  std::uint8_t headerType() const { return bytes_[Header::kHeaderType]; }
  std::uint16_t subsystemVendor() const {
    return formats::LoadLe16(bytes_, Header::kSubsystemVendorId);
  }
  std::uint16_t subsystemDevice() const { return formats::LoadLe16(bytes_, Header::kSubsystemId); }

 private:
  using Header = formats::PciConfigHeader;
  static constexpr std::uint16_t kHeaderEnd = Header::kEnd;
  static constexpr std::uint16_t kFirstBar = Header::kFirstBar;

  void WriteHeaderByte(std::uint16_t reg, std::uint8_t value);
  bool ReadOnly(std::uint16_t reg) const;

  Bytes bytes_;
  // Per byte of the BAR registers, the bits that take writes; none when the function
  // declares no BARs (they are then plain bytes).
  std::optional<std::array<std::uint8_t, 24>> barWritable_;
};

}  // namespace trevlo::board::devices
