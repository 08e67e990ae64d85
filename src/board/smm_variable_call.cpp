/*
 * Serves get and set calls on the variable store, each described by a 40-byte parameter block in
 * the caller's memory. HandleVariableCall checks and copies the block, decodes the copy, reads the
 * name, passes both to Get or Set and writes the resulting status back into the block. Only a
 * block that cannot be read and written yields nullopt; later failures are reported through the
 * status.
 */
#include "board/smm_variable_call.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "formats/little_endian.h"

namespace trevlo::board {
namespace {

// The GUID fills the first 16 bytes, and the last field starts at 0x24 and ends at 40.
constexpr std::uint32_t kBlockSize = 40;
constexpr std::uint32_t kNameOffset = 0x10;
constexpr std::uint32_t kAttributesOffset = 0x14;
constexpr std::uint32_t kDataSizeOffset = 0x18;
constexpr std::uint32_t kDataOffset = 0x1C;
// This field holds the function code on entry and the status on return, so a block needs its
// function code stored again before it is reused.
constexpr std::uint32_t kStatusOffset = 0x20;
constexpr std::uint32_t kBlockAddressOffset = 0x24;

constexpr std::uint32_t kGetVariable = 0x01EF;
constexpr std::uint32_t kSetVariable = 0x03EF;

struct Call {
  formats::Guid guid;
  std::uint32_t name = 0;
  std::uint32_t attributes = 0;
  std::uint32_t dataSize = 0;
  std::uint32_t data = 0;
  std::uint32_t function = 0;
  std::uint32_t blockAddress = 0;
};

Call Decode(std::span<const std::uint8_t, kBlockSize> bytes) {
  Call c;
  std::copy_n(bytes.begin(), c.guid.bytes.size(), c.guid.bytes.begin());
  c.name = formats::LoadLe32(bytes, kNameOffset);
  c.attributes = formats::LoadLe32(bytes, kAttributesOffset);
  c.dataSize = formats::LoadLe32(bytes, kDataSizeOffset);
  c.data = formats::LoadLe32(bytes, kDataOffset);
  c.function = formats::LoadLe32(bytes, kStatusOffset);
  c.blockAddress = formats::LoadLe32(bytes, kBlockAddressOffset);
  return c;
}

// Both uses write inside the parameter block, which HandleVariableCall has already found writable.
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
    // The sum is 64 bits wide so that it cannot wrap: for a name at 0xFFFFFFFE the second unit
    // would lie at 0x100000000, and the name is refused.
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

VariableStatus Get(const Call& c, std::uint32_t block, const std::u16string& name,
                   SmmMemory& memory, const VariableStore& store) {
  // The whole buffer must be writable, even if the variable is smaller or missing. A size of 0
  // skips the test, so a caller can ask for the size without having a buffer.
  if (c.dataSize != 0 && !memory.Writable(c.data, c.dataSize))
    return VariableStatus::kInvalidParameter;
  const StoredVariable* v = store.Find(name, c.guid);
  if (v == nullptr)
    return VariableStatus::kNotFound;
  const auto size = static_cast<std::uint32_t>(v->data.size());
  // A 6-byte variable and a 4-byte buffer copy nothing, not even a part; the block then gets size
  // 6 and the status kBufferTooSmall.
  const bool fits = c.dataSize >= size;
  if (fits)
    memory.Write(c.data, v->data);
  // Too small a buffer still learns the size it needs.
  Store32(memory, block + kAttributesOffset, v->attributes);
  Store32(memory, block + kDataSizeOffset, size);
  return fits ? VariableStatus::kSuccess : VariableStatus::kBufferTooSmall;
}

VariableStatus Set(const Call& c, const std::u16string& name, const SmmMemory& memory,
                   VariableStore& store) {
  if (c.dataSize != 0 && !memory.Readable(c.data, c.dataSize))
    return VariableStatus::kInvalidParameter;
  // Asking the store first means that a size it refuses never causes an allocation or a read of
  // the data.
  const VariableStatus admitted = store.Admit(name, c.guid, c.attributes, c.dataSize);
  if (admitted != VariableStatus::kSuccess)
    return admitted;
  std::vector<std::uint8_t> data;
  // A deletion reads no data and hands the store an empty vector.
  if (!VariableStore::IsDeletion(c.attributes, c.dataSize)) {
    data.resize(c.dataSize);
    if (!memory.Read(c.data, data))
      return VariableStatus::kInvalidParameter;
  }
  return store.Set(name, c.guid, c.attributes, data);
}

}  // namespace

std::optional<VariableStatus> HandleVariableCall(std::uint32_t blockAddress, SmmMemory& memory,
                                                 VariableStore& store) {
  std::array<std::uint8_t, kBlockSize> bytes{};
  // Writability is tested up front because the status must go back into the block, after a set may
  // already have changed the store.
  if (!memory.Writable(blockAddress, kBlockSize) || !memory.Read(blockAddress, bytes))
    return std::nullopt;
  const Call c = Decode(bytes);
  // This status stands when the block's address field does not match where the block lies, or when
  // the name cannot be read. An unknown function is reported as kUnsupported before either is
  // looked at.
  VariableStatus status = VariableStatus::kInvalidParameter;
  if (c.function != kGetVariable && c.function != kSetVariable) {
    status = VariableStatus::kUnsupported;
  } else if (c.blockAddress == blockAddress) {
    if (const auto name = ReadName(memory, c.name)) {
      status = c.function == kGetVariable ? Get(c, blockAddress, *name, memory, store)
                                          : Set(c, *name, memory, store);
    }
  }
  Store32(memory, blockAddress + kStatusOffset, static_cast<std::uint32_t>(status));
  return status;
}

}  // namespace trevlo::board
