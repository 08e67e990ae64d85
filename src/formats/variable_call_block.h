#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/guid.h"

namespace trevlo::formats {

// The parameter block of one variable call between the program and the firmware's SMI
// handler; both sides encode and decode it here. 40 bytes, little-endian; addresses are 32-bit
// physical addresses.
//
//   offset size field          direction
//   0x00   16   VendorGuid     in        EFI_GUID layout
//   0x10   4    VariableName   in        UCS-2 name ended by a 16-bit zero
//   0x14   4    Attributes     in (set), out (get)
//   0x18   4    DataSize       in, out (get)
//   0x1C   4    Data           in        the data buffer
//   0x20   4    CommandStatus  in, out   in: the function code; out: the handler's status
//   0x24   4    BlockAddress   in        the block's own offset 0x00
//
// The handler reports success by clearing bits 8..15 of CommandStatus; the function code
// put there has its function number in exactly those bits, so a handler that leaves the
// block alone produces a failure.
struct VariableCallBlock {
  static constexpr std::size_t kSize = 40;
  static constexpr std::uint32_t kVariableNameOffset = 0x10;
  static constexpr std::uint32_t kAttributesOffset = 0x14;
  static constexpr std::uint32_t kDataSizeOffset = 0x18;
  static constexpr std::uint32_t kDataOffset = 0x1C;
  static constexpr std::uint32_t kCommandStatusOffset = 0x20;
  static constexpr std::uint32_t kBlockAddressOffset = 0x24;
  // Function codes: the low byte is the SMI command byte, the high byte the function number.
  static constexpr std::uint16_t kGetVariable = 0x01EF;
  static constexpr std::uint16_t kSetVariable = 0x03EF;

  Guid VendorGuid;
  std::uint32_t VariableName = 0;
  std::uint32_t Attributes = 0;
  std::uint32_t DataSize = 0;
  std::uint32_t Data = 0;
  std::uint32_t CommandStatus = 0;
  std::uint32_t BlockAddress = 0;

  static VariableCallBlock Decode(std::span<const std::uint8_t, kSize> bytes);
  std::array<std::uint8_t, kSize> Encode() const;

  // True when bits 8..15 of CommandStatus are all zero; the other bits are not examined.
  bool Succeeded() const { return (CommandStatus & 0x0000FF00u) == 0; }
};

}  // namespace trevlo::formats
