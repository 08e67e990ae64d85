#pragma once

#include <cstdint>

namespace trevlo::board {

// The A20 address line. Off at power-on: physical address bit 20 is held at 0, so an
// access above 1 MiB wraps to the first megabyte, as on the 8086.
class A20Gate {
 public:
  bool enabled() const { return mask_ == 0xFFFFFFFFu; }
  void Set(bool enabled) { mask_ = enabled ? 0xFFFFFFFFu : ~kBit20; }
  // The address as it reaches memory.
  std::uint32_t Apply(std::uint32_t address) const { return address & mask_; }

 private:
  static constexpr std::uint32_t kBit20 = 0x100000;
  std::uint32_t mask_ = ~kBit20;
};

}  // namespace trevlo::board
