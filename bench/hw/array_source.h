#pragma once

#include <array>
#include <cstdint>

namespace trevlo::bench {

// The floor the seam is measured against: one virtual call that reads a byte from a plain
// array. Defined in its own file so the call cannot be inlined away.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint8_t Read8(std::uint32_t address) = 0;
};

class ArraySource : public ByteSource {
 public:
  std::uint8_t Read8(std::uint32_t address) override;

 private:
  std::array<std::uint8_t, 0x10000> bytes{};
};

}  // namespace trevlo::bench
