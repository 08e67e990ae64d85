#include "board/fw/variable_store.h"

#include <algorithm>
#include <cstdio>

namespace trevlo::board::fw {
namespace {

constexpr std::uint32_t kAccessBits = formats::kVariableAccessBits;
constexpr std::uint32_t kKnownBits = formats::kVariableKnownBits;

// A template so that const and non-const callers get the matching iterator type.
template <typename Variables>
auto FindIn(Variables& variables, std::u16string_view name, const formats::Guid& guid) {
  return std::find_if(variables.begin(), variables.end(),
                      [&](const StoredVariable& v) { return v.guid == guid && v.name == name; });
}

VariableStatus CheckAttributes(std::uint32_t attributes) {
  if ((attributes & ~kKnownBits) != 0)
    return VariableStatus::kUnsupported;
  if ((attributes & kVariableRuntimeAccess) != 0 && (attributes & kVariableBootServiceAccess) == 0)
    return VariableStatus::kInvalidParameter;
  return VariableStatus::kSuccess;
}

}  // namespace

const char* VariableStatusName(VariableStatus status) {
  switch (status) {
    case VariableStatus::kSuccess:
      return "EFI_SUCCESS";
    case VariableStatus::kInvalidParameter:
      return "EFI_INVALID_PARAMETER";
    case VariableStatus::kUnsupported:
      return "EFI_UNSUPPORTED";
    case VariableStatus::kBufferTooSmall:
      return "EFI_BUFFER_TOO_SMALL";
    case VariableStatus::kDeviceError:
      return "EFI_DEVICE_ERROR";
    case VariableStatus::kWriteProtected:
      return "EFI_WRITE_PROTECTED";
    case VariableStatus::kOutOfResources:
      return "EFI_OUT_OF_RESOURCES";
    case VariableStatus::kNotFound:
      return "EFI_NOT_FOUND";
  }
  return "unknown status";
}

// With attributes 0x07 a size of 0 deletes, while 0x47 with size 0 is an append of nothing.
// Attributes 0x40 with 5 bytes delete, as there is no access bit.
bool VariableStore::IsDeletion(std::uint32_t attributes, std::uint64_t size) {
  return (size == 0 && (attributes & kVariableAppendWrite) == 0) || (attributes & kAccessBits) == 0;
}

// The pointer leads into the vector, so it must not be kept across a Set or Load.
const StoredVariable* VariableStore::Find(std::u16string_view name,
                                          const formats::Guid& guid) const {
  const auto it = FindIn(variables_, name, guid);
  return it == variables_.end() ? nullptr : &*it;
}

std::uint64_t VariableStore::usedBytes() const {
  std::uint64_t used = 0;
  for (const StoredVariable& v : variables_)
    used += v.StoreBytes();
  return used;
}

VariableStatus VariableStore::Admit(std::u16string_view name, const formats::Guid& guid,
                                    std::uint32_t attributes, std::uint64_t size) const {
  if (writeProtected_)
    return VariableStatus::kWriteProtected;
  if (name.empty())
    return VariableStatus::kInvalidParameter;
  const StoredVariable* old = Find(name, guid);
  // Comes before the attribute and capacity checks, so a variable can be deleted whatever other
  // bits are given and however full the store is.
  if (IsDeletion(attributes, size))
    return old != nullptr ? VariableStatus::kSuccess : VariableStatus::kNotFound;
  if (const VariableStatus status = CheckAttributes(attributes); status != VariableStatus::kSuccess)
    return status;
  // A variable stored with 0x07 accepts a write with 0x07 or 0x47, but not one with 0x03.
  if (old != nullptr && old->attributes != (attributes & ~kVariableAppendWrite))
    return VariableStatus::kInvalidParameter;
  const bool append = (attributes & kVariableAppendWrite) != 0;
  const std::uint64_t oldBytes = old != nullptr ? old->StoreBytes() : 0;
  // A two-unit name with 10 bytes of data takes 2 * 3 + 10 = 16 bytes. Appending 5 makes it 21,
  // while replacing the data with 5 bytes makes it 11.
  const std::uint64_t newBytes =
      append && old != nullptr ? oldBytes + size : 2 * (std::uint64_t{name.size()} + 1) + size;
  // The old variable is part of usedBytes, so the subtraction cannot go below zero. Filling the
  // store exactly is allowed.
  if (usedBytes() - oldBytes + newBytes > capacity_)
    return VariableStatus::kOutOfResources;
  return VariableStatus::kSuccess;
}

VariableStatus VariableStore::Set(std::u16string_view name, const formats::Guid& guid,
                                  std::uint32_t attributes, std::span<const std::uint8_t> data) {
  const VariableStatus admitted = Admit(name, guid, attributes, data.size());
  if (admitted != VariableStatus::kSuccess)
    return admitted;
  const auto it = FindIn(variables_, name, guid);
  if (IsDeletion(attributes, data.size())) {
    // Admit has answered kNotFound for a missing variable, so the iterator is valid here. The copy
    // serves the undo and also supplies the stored attributes, since a deletion may come with
    // attributes 0.
    const StoredVariable removed = *it;
    const auto at = variables_.erase(it);
    if (!Persisted((removed.attributes & kVariableNonVolatile) != 0)) {
      // Inserting at the position erase returned restores the creation order.
      variables_.insert(at, removed);
      return VariableStatus::kDeviceError;
    }
    return VariableStatus::kSuccess;
  }
  // Also covers a variable that does not exist: none is created, which keeps stored data from
  // being empty.
  if (data.empty())
    return VariableStatus::kSuccess;  // an append of nothing changes nothing
  // Admit made sure that an existing variable has this same bit, so it speaks for old and new
  // alike.
  const bool nonVolatile = (attributes & kVariableNonVolatile) != 0;
  if (it == variables_.end()) {
    variables_.push_back({std::u16string(name),
                          guid,
                          attributes & ~kVariableAppendWrite,
                          {data.begin(), data.end()}});
    if (!Persisted(nonVolatile)) {
      variables_.pop_back();
      return VariableStatus::kDeviceError;
    }
    return VariableStatus::kSuccess;
  }
  std::vector<std::uint8_t> old = it->data;
  // Without the append bit the old bytes go first; with it the new ones are added behind them.
  if ((attributes & kVariableAppendWrite) == 0)
    it->data.clear();
  it->data.insert(it->data.end(), data.begin(), data.end());
  if (!Persisted(nonVolatile)) {
    it->data = std::move(old);
    return VariableStatus::kDeviceError;
  }
  return VariableStatus::kSuccess;
}

VariableStatus VariableStore::SetTogether(std::span<const Write> writes) {
  const std::vector<StoredVariable> before = variables_;
  deferPersist_ = true;
  deferredNonVolatile_ = false;
  VariableStatus status = VariableStatus::kSuccess;
  for (const Write& write : writes) {
    status = Set(write.name, write.guid, write.attributes, write.data);
    if (status != VariableStatus::kSuccess)
      break;
  }
  deferPersist_ = false;
  if (status == VariableStatus::kSuccess && !Persisted(deferredNonVolatile_))
    status = VariableStatus::kDeviceError;
  if (status != VariableStatus::kSuccess)
    variables_ = before;
  return status;
}

bool VariableStore::Persisted(bool touchesNonVolatile) {
  if (deferPersist_) {
    deferredNonVolatile_ = deferredNonVolatile_ || touchesNonVolatile;
    return true;
  }
  persistError_.clear();
  if (!touchesNonVolatile || !persist_)
    return true;
  return persist_(*this, persistError_);
}

std::u16string WidenName(std::string_view name) {
  std::u16string wide;
  wide.reserve(name.size());
  // The step through uint8_t prevents sign extension where char is signed: byte 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (const char c : name)
    wide.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(c)));
  return wide;
}

std::string NameText(std::u16string_view name) {
  std::string text;
  for (const char16_t unit : name) {
    if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
      text.push_back(static_cast<char>(unit));
    } else {
      // Six characters and the terminator need 7 bytes.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
      text += escape;
    }
  }
  return text;
}

}  // namespace trevlo::board::fw
