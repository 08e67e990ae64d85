#pragma once

// The one written form of a PCI function's address, for board files, lspci dumps and the kit's
// command lines alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trevlo::base {

struct PciAddressFields {
  std::uint8_t bus = 0;
  std::uint8_t device = 0;    // 0..31
  std::uint8_t function = 0;  // 0..7
};

// "[domain:]bus:device.function", each field hexadecimal digits of either case, as many as
// wanted ("00:1f.3", "0000:00:1f.3", "0:1f.3"): a domain of 0 only, a bus up to ff, a device
// up to 1f, a function up to 7. nullopt for anything else.
std::optional<PciAddressFields> ParsePciAddress(std::string_view text);

// "bb:dd.f" in lower-case hexadecimal, as lspci writes it ("00:1f.3").
std::string FormatPciAddress(std::uint8_t bus, std::uint8_t device, std::uint8_t function);

}  // namespace trevlo::base
