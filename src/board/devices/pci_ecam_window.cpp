/*
 * Splits each access into bytes and looks up the function for each one, so an access that crosses
 * a 4 KiB boundary reaches both functions.
 */
#include "board/devices/pci_ecam_window.h"

namespace trevlo::board::devices {

std::uint32_t PciEcamWindow::Read(std::uint32_t offset, unsigned width) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < width / 8; ++i) {
    const std::uint32_t at = offset + i;
    // Shifting out the 12 register bits leaves the packed address: offset 0x00100004 gives 0x0100,
    // bus 1, device 0, function 0, with register 4.
    PciFunction* space = bridge_.Find(static_cast<std::uint16_t>(at >> 12));
    const std::uint8_t byte =
        space != nullptr ? space->ReadByte(static_cast<std::uint16_t>(at & 0xFFF)) : 0xFF;
    value |= std::uint32_t{byte} << (8 * i);
  }
  return value;
}

void PciEcamWindow::Write(std::uint32_t offset, unsigned width, std::uint32_t value) {
  for (unsigned i = 0; i < width / 8; ++i) {
    const std::uint32_t at = offset + i;
    if (PciFunction* space = bridge_.Find(static_cast<std::uint16_t>(at >> 12))) {
      space->WriteByte(static_cast<std::uint16_t>(at & 0xFFF),
                       static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
}

}  // namespace trevlo::board::devices
