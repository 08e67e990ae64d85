#include "board/devices/pci_config_space.h"

namespace trevlo::board::devices {

namespace {

using Header = formats::PciConfigHeader;

constexpr std::uint16_t kStatusHigh = Header::kStatus + 1;
constexpr std::uint16_t kSecondaryStatusHigh = Header::kSecondaryStatus + 1;
// Status bits 8 (master data parity error) and 11-15 (target aborts, master abort, system
// error, parity error), as bits of the status word's high byte.
constexpr std::uint8_t kStatusErrorBits = 0xF9;

bool TypeOne(const PciConfigSpace::Bytes& bytes) {
  return (bytes[Header::kHeaderType] & Header::kHeaderLayoutMask) == 1;
}

}  // namespace

PciConfigSpace::PciConfigSpace(const Bytes& bytes, std::span<const description::PciBar> bars)
    : bytes_(bytes) {
  if (bars.empty())
    return;
  barWritable_.emplace();
  const unsigned slots = description::PciBarSlots(bytes_[Header::kHeaderType]);
  for (unsigned i = 0; i < slots * 4; ++i) {
    bytes_[kFirstBar + i] = 0;
    (*barWritable_)[i] = 0;
  }
  const auto store = [&](unsigned slot, std::uint32_t value, std::uint32_t writable) {
    for (unsigned b = 0; b < 4; ++b) {
      bytes_[kFirstBar + slot * 4 + b] = static_cast<std::uint8_t>(value >> (8 * b));
      (*barWritable_)[slot * 4 + b] = static_cast<std::uint8_t>(writable >> (8 * b));
    }
  };
  for (const description::PciBar& bar : bars) {
    store(bar.index, bar.InitialValue(), bar.WritableMask());
    if (bar.kind == description::PciBar::Kind::kMemory64)
      store(bar.index + 1, 0, 0xFFFFFFFFu);  // the upper half: every bit of a base < 4 GiB
  }
}

bool PciConfigSpace::ReadOnly(std::uint16_t reg) const {
  // Vendor and device, revision and class code, header type and the status word's low byte.
  if (reg < Header::kCommand ||
      (reg >= Header::kRevisionId && reg < Header::kClassCode + Header::kClassCodeSize) ||
      reg == Header::kHeaderType || reg == Header::kStatus)
    return true;
  if (TypeOne(bytes_))
    return reg == Header::kSecondaryStatus;
  return (bytes_[Header::kHeaderType] & Header::kHeaderLayoutMask) == 0 &&
         reg >= Header::kSubsystemVendorId && reg < Header::kSubsystemId + 2;
}

void PciConfigSpace::WriteHeaderByte(std::uint16_t reg, std::uint8_t value) {
  if (reg == kStatusHigh || (reg == kSecondaryStatusHigh && TypeOne(bytes_))) {
    bytes_[reg] = static_cast<std::uint8_t>(bytes_[reg] & ~(value & kStatusErrorBits));
    return;
  }
  if (ReadOnly(reg))
    return;
  if (barWritable_ && reg >= kFirstBar &&
      reg < kFirstBar + description::PciBarSlots(bytes_[Header::kHeaderType]) * 4) {
    const std::uint8_t writable = (*barWritable_)[reg - kFirstBar];
    bytes_[reg] = static_cast<std::uint8_t>((bytes_[reg] & ~writable) | (value & writable));
    return;
  }
  bytes_[reg] = value;
}

}  // namespace trevlo::board::devices
