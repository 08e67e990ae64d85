#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/hex_text.h"
#include "hw/pci_location.h"

namespace trevlo::kit {

// Command-line values of the kit commands, and the forms their results print in.

// A PCI function as lspci writes it, bus:device.function in hexadecimal ("00:1f.3"), with an
// optional domain 0000: in front (the one grammar of base::ParsePciAddress).
std::optional<hw::Bdf> ParseBdf(std::string_view text);

// pci find --id: 0xDDDDVVVV (device in the high half, as register 0x00 reads), or lspci's
// order VVVV:DDDD (vendor:device, hexadecimal without 0x, as `lspci -n` shows them and `lspci
// -d` takes them). 0xFFFF in a half, or an empty half or "*" in lspci's form, matches any.
// The value as 0xDDDDVVVV; nullopt for anything else.
std::optional<std::uint32_t> ParsePciIdentifier(std::string_view text);

// pci find --class: 0xCCSSPP (class, subclass, programming interface), or lspci's two-byte
// class CCSS (exactly four hexadecimal digits without 0x, as `lspci -n` shows it), which
// matches any programming interface. 0xFF in one or two bytes matches any. The value as
// 0xCCSSPP; nullopt for anything else.
std::optional<std::uint32_t> ParsePciClass(std::string_view text);

// Bytes written as hexadecimal pairs, optionally separated by spaces ("24 50 4D 49" or
// "24504D49").
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text);

// Bytes as upper-case hexadecimal pairs separated by spaces, 16 to a line, each line ended by
// a line feed: the form ParseHexBytes reads back line by line. Nothing for no bytes.
std::string FormatHexBytes(std::span<const std::uint8_t> bytes);

// 0x-prefixed upper-case hexadecimal padded to `digits` digits: Hex(0x1A, 2) is "0x1A".
inline std::string Hex(std::uint64_t value, int digits) {
  return base::HexText(value, digits);
}

}  // namespace trevlo::kit
