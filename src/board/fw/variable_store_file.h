#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "board/fw/variable_store.h"

namespace trevlo::board::fw {

// The non-volatile variables of a board instance, in its directory:
//
//   offset size      field
//   0      8         "TRVLVARS"
//   8      4         format version, 1
//   12     4         number of variables
//   16     ...       the variables, in the store's order, each:
//                      16 GUID (EFI_GUID layout), 4 attributes, 4 name units n (no zero
//                      unit), 4 data size m, 2 n name, m data
//
// All numbers little-endian. The file is replaced atomically after every change.
inline constexpr const char* kVariableStateFile = "variables.bin";

std::vector<std::uint8_t> EncodeVariableState(const VariableStore& store);
// The variables of a state file's bytes; nullopt with the reason when they are not one.
std::optional<std::vector<StoredVariable>> DecodeVariableState(std::span<const std::uint8_t> bytes,
                                                               std::string& error);

// The most a variable file of a store with `capacity` bytes can hold: its header, and for
// each variable (every one takes at least 4 bytes of the capacity: one name unit and the
// zero) its entry header and name without the zero unit.
std::uint64_t MaxVariableStateSize(std::uint32_t capacity);

// The saved variables of an instance directory; nullopt with an empty `error` when there is no
// file yet, with the reason when it is unreadable, larger than a store of `capacity` bytes
// can make, or malformed. The file's size is checked before it is read.
std::optional<std::vector<StoredVariable>> ReadVariableState(const std::filesystem::path& dir,
                                                             std::uint32_t capacity,
                                                             std::string& error);
// Replaces the saved variables; the folder's flush is owed to `folder`.
bool WriteVariableState(const std::filesystem::path& dir, const VariableStore& store,
                        std::string& error, base::FolderFlush& folder);

}  // namespace trevlo::board::fw
