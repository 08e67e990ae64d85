/*
 * Converts a variable call block between its fields and the byte image that is exchanged in
 * memory. Decode and Encode share one set of offsets, so both directions must keep naming the same
 * offset for the same field.
 */
#include "firmware/variable_call_block.h"

#include <algorithm>

#include "formats/little_endian.h"

namespace trevlo::firmware {

namespace {

// The 16-byte GUID fills 0x00 to 0x0F, so these four dwords follow it without a gap, up to 0x1F.
constexpr std::size_t VariableNameOffset = 0x10;
constexpr std::size_t AttributesOffset = 0x14;
constexpr std::size_t DataSizeOffset = 0x18;
constexpr std::size_t DataOffset = 0x1C;

}  // namespace

VariableCallBlock VariableCallBlock::Decode(std::span<const std::uint8_t, kSize> bytes) {
  VariableCallBlock block;
  std::copy_n(bytes.begin(), block.VendorGuid.bytes.size(), block.VendorGuid.bytes.begin());
  block.VariableName = formats::LoadLe32(bytes, VariableNameOffset);
  block.Attributes = formats::LoadLe32(bytes, AttributesOffset);
  block.DataSize = formats::LoadLe32(bytes, DataSizeOffset);
  block.Data = formats::LoadLe32(bytes, DataOffset);
  block.CommandStatus = formats::LoadLe32(bytes, kCommandStatusOffset);
  block.BlockAddress = formats::LoadLe32(bytes, kBlockAddressOffset);
  return block;
}

std::array<std::uint8_t, VariableCallBlock::kSize> VariableCallBlock::Encode() const {
  // Zero-filled first, so a byte that no field covers goes out as 0.
  std::array<std::uint8_t, kSize> bytes{};
  std::copy(VendorGuid.bytes.begin(), VendorGuid.bytes.end(), bytes.begin());
  formats::StoreLe32(bytes, VariableNameOffset, VariableName);
  formats::StoreLe32(bytes, AttributesOffset, Attributes);
  formats::StoreLe32(bytes, DataSizeOffset, DataSize);
  // Low byte first: 0x00012345 is stored as 45 23 01 00 at 0x1C to 0x1F.
  formats::StoreLe32(bytes, DataOffset, Data);
  formats::StoreLe32(bytes, kCommandStatusOffset, CommandStatus);
  formats::StoreLe32(bytes, kBlockAddressOffset, BlockAddress);
  return bytes;
}

}  // namespace trevlo::firmware
