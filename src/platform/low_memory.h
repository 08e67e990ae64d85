#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace trevlo::platform {

// A buffer in memory the firmware can reach: physically contiguous, below 4 GiB, with a
// known physical address. The program fills and reads it only through Write and Read, so
// nothing above the seam ever treats a host pointer as a physical address.
class LowBuffer {
 public:
  virtual ~LowBuffer() = default;

  virtual std::uint32_t PhysicalAddress() const = 0;
  virtual std::uint32_t Size() const = 0;
  // Copy bytes in or out at an offset; the range must lie inside the buffer.
  virtual void Write(std::uint32_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual void Read(std::uint32_t offset, std::span<std::uint8_t> bytes) const = 0;
};

class LowMemory {
 public:
  virtual ~LowMemory() = default;

  // A zero-filled buffer of `size` bytes, or nullptr when none can be had. Released when
  // the returned object goes.
  virtual std::unique_ptr<LowBuffer> Allocate(std::uint32_t size) = 0;
};

}  // namespace trevlo::platform
