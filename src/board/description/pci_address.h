#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trevlo::board::description {

// Bus, device and function of a PCI function (domain 0).
struct PciAddress {
  std::uint8_t bus = 0;
  std::uint8_t device = 0;    // 0..31
  std::uint8_t function = 0;  // 0..7

  // Bus in bits 15..8, device in 7..3, function in 2..0.
  std::uint16_t Packed() const {
    return static_cast<std::uint16_t>((bus << 8) | (device << 3) | function);
  }
  friend bool operator==(const PciAddress&, const PciAddress&) = default;
};

// "00:1f.3" or "0000:00:1f.3": the one written form base::ParsePciAddress reads, which
// trevlo-kit's command lines take too.
std::optional<PciAddress> ParsePciAddress(std::string_view text);

// "00:1f.3", as lspci writes it.
std::string FormatPciAddress(const PciAddress& address);

}  // namespace trevlo::board::description
