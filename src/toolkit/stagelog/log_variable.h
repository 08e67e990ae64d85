#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/variable_service.h"
#include "formats/guid.h"

namespace trevlo::toolkit::stagelog {

// The stage log between runs: the log buffer as the value of one firmware variable, so that a
// staged test that restarts the machine goes on logging into the same buffer.
//
//   name        "VarnholtStageLog"
//   vendor GUID {6B3F0C2A-5D84-4E71-9A36-C1E2F04B7D58}
//   attributes  7 (non-volatile, boot-service and runtime access)
//   value       the log buffer's bytes as they stand, slack included
struct LogVariable {
  static constexpr std::string_view kName = "VarnholtStageLog";
  static const formats::Guid kVendorGuid;
  static constexpr std::uint32_t kAttributes = 7;
  // A full log (every level at its limit) is 9037 bytes.
  static constexpr std::uint32_t kCapacity = 9037;

  enum class LoadResult {
    kLoaded,
    // There is no stored log: the firmware says so, or (through the SMI, whose handler
    // does not say why a read failed) it answered failure without reporting a size.
    kAbsent,
    // A stored log may exist but was not read: the call could not be made (no low memory
    // for it), or the transport failed otherwise.
    kUnreadable,
    // The stored value is larger than a full log: the firmware reported its size (a read
    // into too small a buffer learns the size it needs).
    kTooLarge,
    // The stored value exists but was not handed over: the SMI handler answered failure
    // after writing the value's size (at most a full log) into the call block, as only a
    // handler that found the variable does.
    kWithheld,
  };
  struct Loaded {
    LoadResult result = LoadResult::kAbsent;
    // The stored value's size, when the firmware reported one (kLoaded, kTooLarge,
    // kWithheld).
    std::uint32_t size = 0;
  };

  // The stored log into `buffer`, which is changed only when it was loaded.
  static Loaded Load(firmware::VariableService& variables, std::vector<std::uint8_t>& buffer);
  static bool Store(firmware::VariableService& variables, const std::vector<std::uint8_t>& buffer);
  // The attributes of the stored log variable; nullopt when it cannot be read.
  static std::optional<std::uint32_t> StoredAttributes(firmware::VariableService& variables);
};

}  // namespace trevlo::toolkit::stagelog
