#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/guid.h"
#include "formats/variable_attributes.h"

namespace trevlo::board::fw {

// The UEFI variable attribute bits the firmware keeps, and the rule a stored variable's
// attributes follow, are the format's (formats/variable_attributes.h).
using formats::kVariableAppendWrite;
using formats::kVariableBootServiceAccess;
using formats::kVariableNonVolatile;
using formats::kVariableRuntimeAccess;
using formats::VariableAttributesProblem;

// The answers of the firmware's variable services, as its SMI handler writes them into a call
// block's CommandStatus: 0 for success, else the UEFI status code (EFI_NOT_FOUND is 14, ...)
// in bits 8..15, so that a caller tells success by those bits being zero.
enum class VariableStatus : std::uint32_t {
  kSuccess = 0x0000,
  kInvalidParameter = 0x0200,  // a bad call block, name, size, attribute combination
  kUnsupported = 0x0300,       // a function or attribute bit this firmware does not offer
  kBufferTooSmall = 0x0500,    // a read into a buffer smaller than the data; DataSize: needed
  kDeviceError = 0x0700,       // the store could not be written (nothing changed)
  kWriteProtected = 0x0800,    // the store refuses writes
  kOutOfResources = 0x0900,    // the store is full
  kNotFound = 0x0E00,          // no such variable (a read, or a delete)
};

// "EFI_NOT_FOUND" and so on.
const char* VariableStatusName(VariableStatus status);

struct StoredVariable {
  std::u16string name;  // UCS-2 code units, no terminator
  formats::Guid guid;
  std::uint32_t attributes = 0;
  std::vector<std::uint8_t> data;  // never empty

  // What the variable takes of the store's capacity: its name with the zero unit, and its data.
  std::uint64_t StoreBytes() const { return 2 * (std::uint64_t{name.size()} + 1) + data.size(); }
};

// The firmware's variable store with UEFI's semantics:
// - a write keeps the attributes given; rewriting a variable with other attributes (the
//   append bit aside) is refused;
// - a write of size 0, or with neither access bit, deletes the variable (a missing one: not
//   found); with the append bit the data is added behind the old data;
// - a write that would take the variables past the capacity is refused (out of resources);
//   deleting is always possible;
// - a write-protected store refuses every write.
// Non-volatile variables are handed to the persist hook after every change that touches one;
// when it fails the change is undone and the write fails with kDeviceError. Variables live in
// the order they were created.
class VariableStore {
 public:
  using Persist = std::function<bool(const VariableStore& store, std::string& error)>;

  VariableStore(std::uint32_t capacity, bool writeProtected)
      : capacity_(capacity), writeProtected_(writeProtected) {}

  void SetPersist(Persist persist) { persist_ = std::move(persist); }

  // Replaces every variable (the store as power-on finds it); no checks, nothing persisted.
  void Load(std::vector<StoredVariable> variables) { variables_ = std::move(variables); }

  const StoredVariable* Find(std::u16string_view name, const formats::Guid& guid) const;

  // True when a write with these attributes and size deletes (size 0 without the append bit,
  // or neither access bit): its data is not needed.
  static bool IsDeletion(std::uint32_t attributes, std::uint64_t size);

  // What Set would answer for a write of `size` bytes, judged before the data is read:
  // kSuccess when the write may go ahead.
  VariableStatus Admit(std::u16string_view name, const formats::Guid& guid,
                       std::uint32_t attributes, std::uint64_t size) const;
  VariableStatus Set(std::u16string_view name, const formats::Guid& guid, std::uint32_t attributes,
                     std::span<const std::uint8_t> data);

  // One write of SetTogether.
  struct Write {
    std::u16string name;
    formats::Guid guid;
    std::uint32_t attributes = 0;
    std::vector<std::uint8_t> data;
  };
  // The writes, in order, as one change: each is judged as Set judges it, and the store is
  // persisted once, after the last, so that a cut leaves all of them or none. When a write is
  // refused, or persisting fails (kDeviceError), none of them takes effect; the answer is the
  // first refusal.
  VariableStatus SetTogether(std::span<const Write> writes);

  const std::vector<StoredVariable>& variables() const { return variables_; }
  std::uint64_t usedBytes() const;
  std::uint32_t capacity() const { return capacity_; }
  bool writeProtected() const { return writeProtected_; }
  // Why the latest write failed with kDeviceError.
  const std::string& lastPersistError() const { return persistError_; }

 private:
  bool Persisted(bool touchesNonVolatile);

  std::uint32_t capacity_;
  bool writeProtected_;
  std::vector<StoredVariable> variables_;
  Persist persist_;
  std::string persistError_;
  // Inside SetTogether: persisting waits for its end; whether a non-volatile one was touched.
  bool deferPersist_ = false;
  bool deferredNonVolatile_ = false;
};

// 8-bit text as UCS-2 (each byte the low half of a unit) and back (each unit's low half).
std::u16string WidenName(std::string_view name);
// The name for people: printable ASCII as it is, any other unit as \uXXXX.
std::string NameText(std::u16string_view name);

}  // namespace trevlo::board::fw
