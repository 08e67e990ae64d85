#pragma once

#include <cstdint>
#include <vector>

#include "firmware/variable_service.h"
#include "hw/hardware_access.h"
#include "platform/platform.h"
#include "toolkit/stagelog/log_variable.h"

namespace trevlo::toolkit::testing {

// The stage log variable's value as the board's firmware keeps it, read through its SMI;
// empty when the firmware holds none.
inline std::vector<std::uint8_t> StoredStageLog(platform::Platform& board) {
  using toolkit::stagelog::LogVariable;
  hw::HardwareAccess hardware(board);
  firmware::VariableService variables(hardware, board);
  std::vector<std::uint8_t> value(LogVariable::kCapacity);
  std::uint32_t size = LogVariable::kCapacity;
  if (!variables.GetVariable(LogVariable::kName, LogVariable::kVendorGuid, nullptr, size, value))
    return {};
  value.resize(size);
  return value;
}

}  // namespace trevlo::toolkit::testing
