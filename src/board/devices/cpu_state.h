#pragma once

#include <cstdint>

namespace trevlo::board::devices {

// The processor state that the board's devices and seam pieces share.
struct CpuState {
  static constexpr std::uint32_t kRealModeLimit = 0xFFFF;

  // FS's cached segment limit: 64 KiB from reset, 4 GiB once flat mode was entered.
  std::uint32_t fsLimit = kRealModeLimit;
  bool interruptsEnabled = true;
};

}  // namespace trevlo::board::devices
