/*
 * Packs and unpacks the 40-byte block at the offsets the struct declares. Encode mirrors Decode,
 * so a field added to one needs its line in the other, and neither checks the values it moves.
 */
#include "formats/variable_call_block.h"

#include <algorithm>

#include "formats/little_endian.h"

namespace trevlo::formats {

VariableCallBlock VariableCallBlock::Decode(std::span<const std::uint8_t, kSize> bytes) {
  VariableCallBlock block;
  std::copy_n(bytes.begin(), block.VendorGuid.bytes.size(), block.VendorGuid.bytes.begin());
  block.VariableName = LoadLe32(bytes, kVariableNameOffset);
  block.Attributes = LoadLe32(bytes, kAttributesOffset);
  block.DataSize = LoadLe32(bytes, kDataSizeOffset);
  block.Data = LoadLe32(bytes, kDataOffset);
  block.CommandStatus = LoadLe32(bytes, kCommandStatusOffset);
  block.BlockAddress = LoadLe32(bytes, kBlockAddressOffset);
  return block;
}

std::array<std::uint8_t, VariableCallBlock::kSize> VariableCallBlock::Encode() const {
  std::array<std::uint8_t, kSize> bytes{};
  // The GUID is copied in its stored byte order at offset 0; six 4-byte fields follow from 0x10,
  // which makes 16 + 24 = 40.
  std::copy(VendorGuid.bytes.begin(), VendorGuid.bytes.end(), bytes.begin());
  StoreLe32(bytes, kVariableNameOffset, VariableName);
  StoreLe32(bytes, kAttributesOffset, Attributes);
  StoreLe32(bytes, kDataSizeOffset, DataSize);
  StoreLe32(bytes, kDataOffset, Data);
  StoreLe32(bytes, kCommandStatusOffset, CommandStatus);
  StoreLe32(bytes, kBlockAddressOffset, BlockAddress);
  return bytes;
}

}  // namespace trevlo::formats
