#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/pci_address.h"
#include "board/devices/io_bus.h"
#include "board/devices/pci_function.h"

namespace trevlo::board::devices {

// The PCI host bridge: the configuration spaces of the board's functions and the port
// mechanism that reaches them. A dword write to 0xCF8 latches CONFIG_ADDRESS (bit 31
// enable, bus 23..16, device 15..11, function 10..8, register 7..2); accesses of any width
// at 0xCFC-0xCFF then reach the register's byte lanes. Address bits 27..24 carry register
// bits 11..8 only while bit 46 of the northbridge configuration MSR (0xC001001F) is set;
// otherwise they are ignored. Absent functions read all ones and ignore writes; narrower
// accesses to 0xCF8-0xCFB reach nothing.
class PciHostBridge : public IoDevice {
 public:
  static constexpr std::uint16_t kAddressPort = 0xCF8;
  static constexpr std::uint16_t kDataPort = 0xCFC;
  static constexpr std::uint32_t kNorthbridgeConfigMsr = 0xC001001F;
  static constexpr unsigned kExtendedConfigBit = 46;

  // `northbridgeConfig`: the MSR whose bit 46 opens the extended registers, or nullptr.
  explicit PciHostBridge(const std::uint64_t* northbridgeConfig);

  // Adds a function; throws BoardFault when its address is taken.
  void Add(const base::Bdf& address, std::unique_ptr<PciFunction> function);

  // The function at a packed bus/device/function, or nullptr.
  PciFunction* Find(std::uint16_t packed) {
    const auto& bus = index_[packed >> 8];
    return bus == nullptr ? nullptr : (*bus)[packed & 0xFF];
  }

  struct Function {
    base::Bdf address;
    std::unique_ptr<PciFunction> space;
  };
  // In bus, device, function order (sorted once, when asked for after out-of-order adds).
  const std::vector<Function>& functions() const;

  std::uint32_t Read(std::uint16_t port, unsigned width) override;
  void Write(std::uint16_t port, unsigned width, std::uint32_t value) override;

 private:
  bool ExtendedEnabled() const {
    return northbridgeConfig_ != nullptr && ((*northbridgeConfig_ >> kExtendedConfigBit) & 1) != 0;
  }

  const std::uint64_t* northbridgeConfig_;
  std::uint32_t address_ = 0;
  mutable std::vector<Function> functions_;
  mutable bool sorted_ = true;
  // The functions by bus, then by device and function: only buses with functions have a table,
  // so a board does not clear an entry for each of the 65536 possible functions at power-on.
  std::array<std::unique_ptr<std::array<PciFunction*, 256>>, 256> index_{};
};

}  // namespace trevlo::board::devices
