#pragma once

// The one type of a PCI function's address, and its one written form, for the system, the
// board's files, lspci dumps and the kit's command lines alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trevlo::base {

// Bus, device and function numbers of a PCI function. Each is its own type so that a call
// cannot swap two of them silently.
struct PciBus {
  std::uint8_t value = 0;
};
struct PciDevice {
  std::uint8_t value = 0;  // 0..31
};
struct PciFunction {
  std::uint8_t value = 0;  // 0..7
};

// A PCI function's address (domain 0), packed: bus in bits 15..8, device in bits 7..3,
// function in bits 2..0. A device search that finds nothing answers kNoDevice (0xFFFF).
struct Bdf {
  static constexpr std::uint16_t kNoDevice = 0xFFFF;

  std::uint16_t value = kNoDevice;

  static constexpr Bdf Of(PciBus bus, PciDevice device, PciFunction function) {
    return Bdf{static_cast<std::uint16_t>((bus.value << 8) | ((device.value & 0x1F) << 3) |
                                          (function.value & 0x07))};
  }
  constexpr PciBus bus() const { return PciBus{static_cast<std::uint8_t>(value >> 8)}; }
  constexpr PciDevice device() const {
    return PciDevice{static_cast<std::uint8_t>((value >> 3) & 0x1F)};
  }
  constexpr PciFunction function() const {
    return PciFunction{static_cast<std::uint8_t>(value & 0x07)};
  }
  constexpr bool Found() const { return value != kNoDevice; }

  friend constexpr bool operator==(Bdf, Bdf) = default;
  friend constexpr bool operator<(Bdf a, Bdf b) { return a.value < b.value; }
};

// "[domain:]bus:device.function", each field hexadecimal digits of either case, as many as
// wanted ("00:1f.3", "0000:00:1f.3", "0:1f.3"): a domain of 0 only, a bus up to ff, a device
// up to 1f, a function up to 7. nullopt for anything else.
std::optional<Bdf> ParsePciAddress(std::string_view text);

// "bb:dd.f" in lower-case hexadecimal, as lspci writes it ("00:1f.3").
std::string FormatPciAddress(Bdf address);

}  // namespace trevlo::base
