#include "board/description/pci_bar.h"

#include <array>

namespace trevlo::board::description {

namespace {

constexpr std::uint32_t kIoSpace = 0x1;
constexpr std::uint32_t kMemory64 = 0x4;
constexpr std::uint32_t kPrefetchable = 0x8;

}  // namespace

std::uint32_t PciBar::InitialValue() const {
  if (kind == Kind::kIo)
    return (address & WritableMask()) | kIoSpace;
  return (address & WritableMask()) | (kind == Kind::kMemory64 ? kMemory64 : 0) |
         (prefetchable ? kPrefetchable : 0);
}

std::uint32_t PciBar::WritableMask() const {
  const std::uint32_t typeBits = kind == Kind::kIo ? 0x3u : 0xFu;
  return ~(size - 1) & ~typeBits;
}

unsigned PciBarSlots(std::uint8_t headerType) {
  switch (headerType & 0x7F) {
    case 0:
      return 6;
    case 1:
      return 2;
    default:
      return 0;
  }
}

std::string CheckPciBars(std::span<const PciBar> bars, std::uint8_t headerType) {
  const unsigned slots = PciBarSlots(headerType);
  std::array<bool, 6> used{};
  for (const PciBar& bar : bars) {
    const unsigned taken = bar.kind == PciBar::Kind::kMemory64 ? 2 : 1;
    if (bar.index + taken > slots) {
      return "BAR " + std::to_string(bar.index) +
             (taken == 2 ? " (64-bit, two slots)" : std::string()) + " does not fit the " +
             std::to_string(slots) + " BARs of a header of type " +
             std::to_string(headerType & 0x7F);
    }
    for (unsigned i = bar.index; i < bar.index + taken; ++i) {
      if (used[i])
        return "BAR slot " + std::to_string(i) + " is declared twice";
      used[i] = true;
    }
  }
  return {};
}

}  // namespace trevlo::board::description
