#pragma once

#include <array>
#include <cstdint>

#include "formats/little_endian.h"
#include "formats/pci_config_header.h"

namespace trevlo::board::devices {

// One PCI function as the host bridge and the configuration window reach it: its 4 KiB
// configuration space, a byte at a time. The bridge and the window decode the access and
// leave to the function what its registers do, so that a function with behaviour of its own
// is a class of its own (pci_function_models.h), not a case in the bridge. PciConfigSpace is
// the function every board has: identifying registers read-only, error bits cleared by a 1,
// BARs that size.
class PciFunction {
 public:
  static constexpr unsigned kSize = 4096;
  using Bytes = std::array<std::uint8_t, kSize>;

  virtual ~PciFunction() = default;

  virtual std::uint8_t ReadByte(std::uint16_t reg) = 0;
  virtual void WriteByte(std::uint16_t reg, std::uint8_t value) = 0;
  // The registers as they stand, for `trevlo-board info` and captures.
  virtual const Bytes& bytes() const = 0;

  std::uint16_t vendor() const { return formats::LoadLe16(bytes(), Header::kVendorId); }
  std::uint16_t device() const { return formats::LoadLe16(bytes(), Header::kDeviceId); }
  std::uint8_t revision() const { return bytes()[Header::kRevisionId]; }
  std::uint32_t classCode() const { return formats::LoadLe24(bytes(), Header::kClassCode); }
  std::uint8_t headerType() const { return bytes()[Header::kHeaderType]; }
  std::uint16_t subsystemVendor() const {
    return formats::LoadLe16(bytes(), Header::kSubsystemVendorId);
  }
  std::uint16_t subsystemDevice() const { return formats::LoadLe16(bytes(), Header::kSubsystemId); }

 private:
  using Header = formats::PciConfigHeader;
};

}  // namespace trevlo::board::devices
