#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "board/description/pci_bar.h"
#include "board/devices/pci_function.h"
#include "formats/pci_config_header.h"

namespace trevlo::board::devices {

// The PCI function every board has (PciFunction): its 4 KiB configuration space. The identifying
// registers (vendor and device, revision and class, header type, and a type-0 header's subsystem
// identifiers) are read-only as in hardware. The status register (0x06, and a type-1 header's
// secondary status at 0x1E) is read-only apart from its error bits 8 and 11-15, which a write of 1
// clears (a read-modify-write of the command register, which writes the status word back,
// so clears the errors it read). A function that declares BARs decodes them as hardware
// does (description::PciBar): writing all ones reads back the size mask; its undeclared BARs read 0
// and take no writes. Every other byte holds what is written.
class PciConfigSpace final : public PciFunction {
 public:
  // `bars`, when any, must pass CheckPciBars for the header type in `bytes`.
  explicit PciConfigSpace(const Bytes& bytes, std::span<const description::PciBar> bars = {});

  std::uint8_t ReadByte(std::uint16_t reg) override { return bytes_[reg & 0xFFF]; }
  void WriteByte(std::uint16_t reg, std::uint8_t value) override {
    reg &= 0xFFF;
    if (reg < kHeaderEnd) {
      WriteHeaderByte(reg, value);
    } else {
      bytes_[reg] = value;
    }
  }

  const Bytes& bytes() const override { return bytes_; }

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
