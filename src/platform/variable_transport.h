#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace trevlo::platform {

// Another road to the firmware's UEFI variables than the SMI: a backend whose operating
// system offers them itself (efivarfs on Linux) provides one, for UEFI boards whose
// firmware answers no SMI. Names are 8-bit text, GUIDs the 16-byte EFI_GUID layout.
class VariableTransport {
 public:
  enum class Status {
    kSuccess,
    kNotFound,
    kBufferTooSmall,
    kWriteProtected,
    kOutOfResources,
    kError
  };

  virtual ~VariableTransport() = default;

  // Reads a variable into `data` (its capacity is data.size()). On kSuccess `size` holds the
  // bytes read and `attributes` the variable's attributes; on kBufferTooSmall `size` holds
  // the size needed.
  virtual Status Get(std::string_view name, const std::array<std::uint8_t, 16>& guid,
                     std::uint32_t& attributes, std::span<std::uint8_t> data,
                     std::uint32_t& size) = 0;
  // Writes a variable; empty data deletes it.
  virtual Status Set(std::string_view name, const std::array<std::uint8_t, 16>& guid,
                     std::uint32_t attributes, std::span<const std::uint8_t> data) = 0;
};

}  // namespace trevlo::platform
