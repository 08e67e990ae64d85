/*
 * Routes configuration accesses from the ports to the board's PCI functions. Add hands ownership
 * to functions_ and leaves a raw pointer in index_, which Find uses for the port path and the
 * memory-mapped window alike. Data port accesses depend on the last dword latched in address_.
 */
#include "board/devices/pci_host_bridge.h"

#include <algorithm>

#include "board/board_fault.h"

namespace trevlo::board::devices {

PciHostBridge::PciHostBridge(const std::uint64_t* northbridgeConfig)
    : northbridgeConfig_(northbridgeConfig) {}

void PciHostBridge::Add(const base::Bdf& address, std::unique_ptr<PciFunction> function) {
  const std::uint16_t packed = address.value;
  auto& bus = index_[packed >> 8];
  if (bus == nullptr)
    bus = std::make_unique<std::array<PciFunction*, 256>>();
  if ((*bus)[packed & 0xFF] != nullptr) {
    throw BoardFault("PCI function " + base::FormatPciAddress(address) + " is given twice");
  }
  (*bus)[packed & 0xFF] = function.get();
  // Stays true only while addresses arrive ascending; otherwise functions() sorts on its next
  // call.
  sorted_ = sorted_ && (functions_.empty() || functions_.back().address.value < packed);
  functions_.push_back(Function{address, std::move(function)});
}

const std::vector<PciHostBridge::Function>& PciHostBridge::functions() const {
  if (!sorted_) {
    // Sorting moves the owning pointers, not the functions themselves, so the pointers in index_
    // stay valid.
    std::sort(functions_.begin(), functions_.end(), [](const Function& a, const Function& b) {
      return a.address.value < b.address.value;
    });
    sorted_ = true;
  }
  return functions_;
}

std::uint32_t PciHostBridge::Read(std::uint16_t port, unsigned width) {
  // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
  const std::uint32_t ones = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  if (port < kDataPort)
    return port == kAddressPort && width == 32 ? address_ : ones;
  if ((address_ & 0x80000000u) == 0)
    return ones;
  PciFunction* space = Find(static_cast<std::uint16_t>(address_ >> 8));
  const unsigned lane = port - kDataPort;
  // With extended access on, address 0x81000010 gives register 0x110; with it off, 0x010.
  const unsigned reg = (address_ & 0xFCu) | (ExtendedEnabled() ? (address_ >> 16) & 0xF00u : 0u);
  std::uint32_t value = 0;
  for (unsigned i = 0; i < width / 8; ++i) {
    // Bytes past lane 3 read 0xFF: a 16-bit read at 0xCFF gets only its low byte from the
    // function.
    const std::uint8_t byte = space != nullptr && lane + i < 4
                                  ? space->ReadByte(static_cast<std::uint16_t>(reg + lane + i))
                                  : 0xFF;
    value |= std::uint32_t{byte} << (8 * i);
  }
  return value;
}

void PciHostBridge::Write(std::uint16_t port, unsigned width, std::uint32_t value) {
  if (port < kDataPort) {
    if (port == kAddressPort && width == 32)
      address_ = value & ~3u;
    return;
  }
  if ((address_ & 0x80000000u) == 0)
    return;
  PciFunction* space = Find(static_cast<std::uint16_t>(address_ >> 8));
  if (space == nullptr)
    return;
  const unsigned lane = port - kDataPort;
  const unsigned reg = (address_ & 0xFCu) | (ExtendedEnabled() ? (address_ >> 16) & 0xF00u : 0u);
  for (unsigned i = 0; i < width / 8 && lane + i < 4; ++i) {
    space->WriteByte(static_cast<std::uint16_t>(reg + lane + i),
                     static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

}  // namespace trevlo::board::devices
