#pragma once

#include <cstdint>

namespace trevlo::board::devices {

// The A20 address line. Off at power-on: physical address bit 20 is held at 0, so an
// access above 1 MiB wraps to the first megabyte, as on the 8086. Two sources drive it, as
// on a PC's chipset: the keyboard controller's output port bit 1, and bit 1 of the fast A20
// port 0x92; the line is on while either is.
class A20Gate {
 public:
  bool enabled() const { return mask_ == 0xFFFFFFFFu; }
  // The keyboard controller's line.
  void Set(bool enabled) {
    controller_ = enabled;
    Update();
  }
  // Port 0x92's line.
  void SetFast(bool enabled) {
    fast_ = enabled;
    Update();
  }
  bool fast() const { return fast_; }
  // The address as it reaches memory.
  std::uint32_t Apply(std::uint32_t address) const { return address & mask_; }

 private:
  static constexpr std::uint32_t kBit20 = 0x100000;
  void Update() { mask_ = controller_ || fast_ ? 0xFFFFFFFFu : ~kBit20; }

  bool controller_ = false;
  bool fast_ = false;
  std::uint32_t mask_ = ~kBit20;
};

}  // namespace trevlo::board::devices
