#pragma once

#include <cstdint>
#include <string>

namespace trevlo::hw {

// Bus, device and function numbers of a PCI function. Each is its own type so that a call
// cannot swap two of them silently.
struct Bus {
  std::uint8_t value = 0;
};
struct Device {
  std::uint8_t value = 0;  // 0..31
};
struct Function {
  std::uint8_t value = 0;  // 0..7
};

// A packed bus/device/function: bus in bits 15..8, device in bits 7..3, function in bits
// 2..0. A device search that finds nothing answers kNoDevice (0xFFFF).
struct Bdf {
  static constexpr std::uint16_t kNoDevice = 0xFFFF;

  std::uint16_t value = kNoDevice;

  static constexpr Bdf Of(Bus bus, Device device, Function function) {
    return Bdf{static_cast<std::uint16_t>((bus.value << 8) | ((device.value & 0x1F) << 3) |
                                          (function.value & 0x07))};
  }
  constexpr Bus bus() const { return Bus{static_cast<std::uint8_t>(value >> 8)}; }
  constexpr Device device() const { return Device{static_cast<std::uint8_t>((value >> 3) & 0x1F)}; }
  constexpr Function function() const { return Function{static_cast<std::uint8_t>(value & 0x07)}; }
  constexpr bool Found() const { return value != kNoDevice; }

  friend constexpr bool operator==(Bdf, Bdf) = default;
};

// "bb:dd.f" in lower-case hexadecimal, as lspci writes it (base::FormatPciAddress).
std::string FormatPciAddress(Bdf bdf);

}  // namespace trevlo::hw
