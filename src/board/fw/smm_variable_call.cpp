/*
 * Carries out one get or set request that a caller has laid out in memory. The block is copied and
 * decoded first, then the name is fetched, and Get or Set moves the data between memory and the
 * variable store. The status goes into the block last, over the function code.
 */
#include "board/fw/smm_variable_call.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "formats/little_endian.h"
#include "formats/variable_call_block.h"

namespace trevlo::board::fw {
namespace {

using formats::VariableCallBlock;
constexpr std::uint32_t kBlockSize = VariableCallBlock::kSize;

constexpr std::uint32_t kGetVariable = VariableCallBlock::kGetVariable;
constexpr std::uint32_t kSetVariable = VariableCallBlock::kSetVariable;

void Store32(SmmMemory& memory, std::uint32_t address, std::uint32_t value) {
  std::array<std::uint8_t, 4> bytes{};
  formats::StoreLe32(bytes, 0, value);
  memory.Write(address, bytes);
}

// The name's units up to its zero unit; nullopt when it leaves memory or has no zero unit
// within kMaxNameUnits.
std::optional<std::u16string> ReadName(const SmmMemory& memory, std::uint32_t address) {
  std::u16string name;
  std::array<std::uint8_t, 2> unit{};
  for (std::uint64_t i = 0; i < kMaxNameUnits; ++i) {
    // Worked out in 64 bits so that a name at the top of the address space cannot wrap to address
    // 0: from 0xFFFFFFFE the second unit would be at 0x100000000, which the next test refuses.
    const std::uint64_t at = address + 2 * i;
    if (at > 0xFFFFFFFFu || !memory.Read(static_cast<std::uint32_t>(at), unit))
      return std::nullopt;
    const auto value = static_cast<char16_t>(formats::LoadLe16(unit, 0));
    if (value == 0)
      return name;
    name.push_back(value);
  }
  return std::nullopt;
}

VariableStatus Get(const VariableCallBlock& c, std::uint32_t block, const std::u16string& name,
                   SmmMemory& memory, const VariableStore& store) {
  // The whole buffer the caller claims must be writable, even if the variable turns out to be
  // shorter or missing.
  if (c.DataSize != 0 && !memory.Writable(c.Data, c.DataSize))
    return VariableStatus::kInvalidParameter;
  const StoredVariable* v = store.Find(name, c.VendorGuid);
  if (v == nullptr)
    return VariableStatus::kNotFound;
  const auto size = static_cast<std::uint32_t>(v->data.size());
  // A 10-byte variable read with DataSize 4 copies no data, but the block receives its attributes
  // and the size 10 along with kBufferTooSmall.
  const bool fits = c.DataSize >= size;
  if (fits)
    memory.Write(c.Data, v->data);
  // Too small a buffer still learns the size it needs.
  Store32(memory, block + VariableCallBlock::kAttributesOffset, v->attributes);
  Store32(memory, block + VariableCallBlock::kDataSizeOffset, size);
  return fits ? VariableStatus::kSuccess : VariableStatus::kBufferTooSmall;
}

VariableStatus Set(const VariableCallBlock& c, const std::u16string& name, const SmmMemory& memory,
                   VariableStore& store) {
  if (c.DataSize != 0 && !memory.Readable(c.Data, c.DataSize))
    return VariableStatus::kInvalidParameter;
  // The size is the caller's, so the store judges it before a vector of that length is allocated
  // and filled.
  const VariableStatus admitted = store.Admit(name, c.VendorGuid, c.Attributes, c.DataSize);
  if (admitted != VariableStatus::kSuccess)
    return admitted;
  std::vector<std::uint8_t> data;
  // A deletion passes an empty vector on; IsDeletion still holds in the store, because it depends
  // on the access bits or on a size that was already 0.
  if (!VariableStore::IsDeletion(c.Attributes, c.DataSize)) {
    data.resize(c.DataSize);
    if (!memory.Read(c.Data, data))
      return VariableStatus::kInvalidParameter;
  }
  return store.Set(name, c.VendorGuid, c.Attributes, data);
}

}  // namespace

std::optional<VariableStatus> HandleVariableCall(std::uint32_t blockAddress, SmmMemory& memory,
                                                 VariableStore& store) {
  std::array<std::uint8_t, kBlockSize> bytes{};
  // Writable is asked first because the answer has to go back into this same block.
  if (!memory.Writable(blockAddress, kBlockSize) || !memory.Read(blockAddress, bytes))
    return std::nullopt;
  const VariableCallBlock c = VariableCallBlock::Decode(bytes);
  // This answer stands when the block's own address does not match or its name cannot be read.
  VariableStatus status = VariableStatus::kInvalidParameter;
  if (c.CommandStatus != kGetVariable && c.CommandStatus != kSetVariable) {
    status = VariableStatus::kUnsupported;
  } else if (c.BlockAddress == blockAddress) {
    if (const auto name = ReadName(memory, c.VariableName)) {
      status = c.CommandStatus == kGetVariable ? Get(c, blockAddress, *name, memory, store)
                                               : Set(c, *name, memory, store);
    }
  }
  Store32(memory, blockAddress + VariableCallBlock::kCommandStatusOffset,
          static_cast<std::uint32_t>(status));
  return status;
}

}  // namespace trevlo::board::fw
