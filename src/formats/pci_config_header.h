#pragma once

#include <cstdint>

namespace trevlo::formats {

// The registers of a PCI function's configuration header that the board builds and the
// system reads, by their offsets in the function's configuration space (multi-byte registers
// are little-endian):
//
//   offset size register
//   0x00   2    vendor ID
//   0x02   2    device ID
//   0x04   2    command
//   0x06   2    status
//   0x08   1    revision ID
//   0x09   3    class code: programming interface, sub-class, base class
//   0x0E   1    header type: bits 6-0 the layout (0 a device, 1 a PCI-to-PCI bridge), bit 7
//               set for a multi-function device
//   0x10        the base address registers, 4 bytes each (6 in a type-0 header, 2 in type 1)
//   0x1E   2    type 1: secondary status
//   0x2C   2    type 0: subsystem vendor ID
//   0x2E   2    type 0: subsystem ID
//   0x34   1    the first capability's offset, when the status says there is a list
//   0x40        the end of the header; device-specific registers follow
struct PciConfigHeader {
  static constexpr std::uint16_t kVendorId = 0x00;
  static constexpr std::uint16_t kDeviceId = 0x02;
  static constexpr std::uint16_t kCommand = 0x04;
  static constexpr std::uint16_t kStatus = 0x06;
  static constexpr std::uint8_t kStatusCapabilityList = 0x10;  // the low byte's bit 4
  static constexpr std::uint16_t kRevisionId = 0x08;
  static constexpr std::uint16_t kClassCode = 0x09;
  static constexpr std::uint16_t kClassCodeSize = 3;
  static constexpr std::uint16_t kHeaderType = 0x0E;
  static constexpr std::uint8_t kHeaderLayoutMask = 0x7F;
  static constexpr std::uint8_t kMultiFunction = 0x80;
  static constexpr std::uint16_t kFirstBar = 0x10;
  static constexpr std::uint16_t kSecondaryStatus = 0x1E;
  static constexpr std::uint16_t kSubsystemVendorId = 0x2C;
  static constexpr std::uint16_t kSubsystemId = 0x2E;
  static constexpr std::uint16_t kCapabilitiesPointer = 0x34;
  static constexpr std::uint16_t kEnd = 0x40;
};

}  // namespace trevlo::formats
