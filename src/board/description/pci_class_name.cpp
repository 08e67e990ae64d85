/*
 * Finds a readable name for a PCI class code by trying two tables, the more exact one first. The
 * sub-class table needs both class bytes to match, the base-class table just the upper one, and a
 * code in neither is printed as hex digits, so the caller gets a name for whatever value it
 * passes.
 */
#include "board/description/pci_class_name.h"

#include <cstdio>

namespace trevlo::board::description {

namespace {

// A row of either table. The width of `code` depends on the table: base class and sub-class
// together in the first (0x0604), the base class alone in the second (0x06). The two must not be
// mixed, since 0x0001 and 0x01 are the same number.
struct Name {
  std::uint16_t code;
  const char* name;
};

// Sub-classes by base class and sub-class, in the words lspci uses.
constexpr Name kSubClassNames[] = {
    {0x0000, "Non-VGA unclassified device"},
    {0x0001, "VGA compatible unclassified device"},
    {0x0100, "SCSI storage controller"},
    {0x0101, "IDE interface"},
    {0x0102, "Floppy disk controller"},
    {0x0104, "RAID bus controller"},
    {0x0105, "ATA controller"},
    {0x0106, "SATA controller"},
    {0x0107, "Serial Attached SCSI controller"},
    {0x0108, "Non-Volatile memory controller"},
    {0x0180, "Mass storage controller"},
    {0x0200, "Ethernet controller"},
    {0x0280, "Network controller"},
    {0x0300, "VGA compatible controller"},
    {0x0301, "XGA compatible controller"},
    {0x0302, "3D controller"},
    {0x0380, "Display controller"},
    {0x0400, "Multimedia video controller"},
    {0x0401, "Multimedia audio controller"},
    {0x0403, "Audio device"},
    {0x0480, "Multimedia controller"},
    {0x0500, "RAM memory"},
    {0x0501, "FLASH memory"},
    {0x0580, "Memory controller"},
    {0x0600, "Host bridge"},
    {0x0601, "ISA bridge"},
    {0x0602, "EISA bridge"},
    {0x0604, "PCI bridge"},
    {0x0605, "PCMCIA bridge"},
    {0x0607, "CardBus bridge"},
    {0x0680, "Bridge"},
    {0x0700, "Serial controller"},
    {0x0701, "Parallel controller"},
    {0x0703, "Modem"},
    {0x0780, "Communication controller"},
    {0x0800, "PIC"},
    {0x0801, "DMA controller"},
    {0x0802, "Timer"},
    {0x0803, "RTC"},
    {0x0805, "SD Host controller"},
    {0x0806, "IOMMU"},
    {0x0880, "System peripheral"},
    {0x0C00, "FireWire (IEEE 1394)"},
    {0x0C03, "USB controller"},
    {0x0C05, "SMBus"},
    {0x0C80, "Serial bus controller"},
};

// Base classes, for a sub-class the table above does not know.
constexpr Name kBaseClassNames[] = {
    {0x00, "Unclassified device"},
    {0x01, "Mass storage controller"},
    {0x02, "Network controller"},
    {0x03, "Display controller"},
    {0x04, "Multimedia controller"},
    {0x05, "Memory controller"},
    {0x06, "Bridge"},
    {0x07, "Communication controller"},
    {0x08, "Generic system peripheral"},
    {0x09, "Input device controller"},
    {0x0A, "Docking station"},
    {0x0B, "Processor"},
    {0x0C, "Serial bus controller"},
    {0x0D, "Wireless controller"},
    {0x0E, "Intelligent controller"},
    {0x0F, "Satellite communications controller"},
    {0x10, "Encryption controller"},
    {0x11, "Signal processing controller"},
    {0x12, "Processing accelerators"},
    {0x13, "Non-Essential Instrumentation"},
    {0x40, "Coprocessor"},
    {0xFF, "Unassigned class"},
};

}  // namespace

std::string PciClassName(std::uint32_t classCode) {
  // Drops the programming interface in the low byte, and the cast drops whatever lies above bit
  // 23: 0x060400 becomes 0x0604, "PCI bridge".
  const auto cls = static_cast<std::uint16_t>(classCode >> 8);
  // No code occurs twice in a table, so the order of the rows does not affect the result.
  for (const Name& n : kSubClassNames) {
    if (n.code == cls)
      return n.name;
  }
  // Reached when the exact pair has no name: 0x0C09 is not listed above, so its upper byte 0x0C
  // gives "Serial bus controller".
  for (const Name& n : kBaseClassNames) {
    if (n.code == cls >> 8)
      return n.name;
  }
  // "Class " with four digits and the terminator takes 11 bytes; cls has 16 bits, so there are
  // never more digits. 0x2000 gives "Class 2000".
  char text[16];
  std::snprintf(text, sizeof text, "Class %04x", cls);
  return text;
}

}  // namespace trevlo::board::description
