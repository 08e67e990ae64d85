#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace trevlo::board::description {

// A base address register a function declares: which of its BARs, what it decodes and how
// much. Sizing works as on hardware: the address bits below the size and the type bits are
// read-only, so writing all ones reads back the size mask with the type bits.
struct PciBar {
  enum class Kind { kMemory32, kMemory64, kIo };

  unsigned index = 0;      // 0..5 in a type 0 header, 0..1 in a type 1 header
  std::uint32_t size = 0;  // a power of two: memory 16 B to 2 GiB, I/O 4 to 256 bytes
  Kind kind = Kind::kMemory32;
  bool prefetchable = false;
  std::uint32_t address = 0;  // the base at power-on, a multiple of size

  // The BAR's low dword as it reads at power-on, and the bits of it that take writes.
  std::uint32_t InitialValue() const;
  std::uint32_t WritableMask() const;
};

// The number of BARs a header type has: 6 for type 0, 2 for type 1, 0 otherwise.
unsigned PciBarSlots(std::uint8_t headerType);

// "" when the declared BARs fit together in a header of this type, else what is wrong
// (an index beyond the header's BARs, a 64-bit BAR in the last slot, two BARs in one slot).
std::string CheckPciBars(std::span<const PciBar> bars, std::uint8_t headerType);

}  // namespace trevlo::board::description
