#pragma once

#include <cstdint>

namespace trevlo::hw {

// What a PCI device search compares with each function.
enum PciMatchMode : std::uint8_t {
  // Register 0x00: vendor in bits 15..0, device in bits 31..16. 0xFFFF in either half
  // matches any value there.
  kPciMatchIdentifier = 0,
  // Register 0x08 shifted right by 8: base class, sub-class, programming interface. 0xFF in
  // one or two of the three bytes matches any value there.
  kPciMatchClass = 1,
};

// A device search by identifier (0xDDDDVVVV) ...
struct PciId {
  std::uint32_t value = 0;
};
// ... or by class code (0xCCSSPP).
struct PciClass {
  std::uint32_t value = 0;
};

}  // namespace trevlo::hw
