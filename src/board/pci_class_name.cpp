/*
 * Turns a PCI class code into a readable name by a linear search of a small table, with a numeric
 * text as the fallback.
 */
#include "board/pci_class_name.h"

#include <cstdio>

namespace trevlo::board {

std::string PciClassName(std::uint32_t classCode) {
  struct Name {
    std::uint16_t cls;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {0x0100, "SCSI storage controller"},
      {0x0101, "IDE interface"},
      {0x0106, "SATA controller"},
      {0x0108, "Non-Volatile memory controller"},
      {0x0200, "Ethernet controller"},
      {0x0280, "Network controller"},
      {0x0300, "VGA compatible controller"},
      {0x0401, "Multimedia audio controller"},
      {0x0403, "Audio device"},
      {0x0600, "Host bridge"},
      {0x0601, "ISA bridge"},
      {0x0604, "PCI bridge"},
      {0x0780, "Communication controller"},
      {0x0880, "System peripheral"},
      {0x0C03, "USB controller"},
      {0x0C05, "SMBus"},
  };
  // Drops the programming interface byte: 0x010802 becomes 0x0108, which matches whatever the
  // interface is.
  const auto cls = static_cast<std::uint16_t>(classCode >> 8);
  for (const Name& n : kNames) {
    if (n.cls == cls)
      return n.name;
  }
  char text[16];
  // Four hex digits give ten characters and the terminator, so 16 bytes are enough; 0x0B4000 gives
  // "Class 0b40".
  std::snprintf(text, sizeof text, "Class %04x", cls);
  return text;
}

}  // namespace trevlo::board
