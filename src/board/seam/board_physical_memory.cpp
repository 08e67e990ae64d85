#include "board/seam/board_physical_memory.h"

#include <cstdio>

#include "board/board_fault.h"

namespace trevlo::board::seam {

std::uint8_t BoardPhysicalMemory::OtherRead8(std::uint32_t address) {
  return static_cast<std::uint8_t>(Read<1>(address));
}

std::uint32_t BoardPhysicalMemory::TracedRead(std::uint32_t address, unsigned bytes) {
  // Read before tracing, so an access that faults on the limit leaves no trace entry.
  const std::uint32_t value = bytes == 1   ? Untraced<1>(address)
                              : bytes == 2 ? Untraced<2>(address)
                                           : Untraced<4>(address);
  // Logs the address the program used, before the A20 gate changes it.
  tracer_.Mem(false, bytes * 8, address, value);
  return value;
}

std::uint32_t BoardPhysicalMemory::SlowRead(std::uint32_t address, unsigned bytes) {
  const std::uint32_t a = a20_.Apply(address);
  // If the last byte still lands bytes - 1 above the first, one full-width access will do. With
  // A20 off, four bytes at 0x0FFFFE end at 0x000001 instead of 0x100001, so they are fetched
  // singly.
  if (a20_.Apply(address + bytes - 1) == a + bytes - 1)
    return map_.Read(a, bytes * 8);
  std::uint32_t value = 0;  // the access wraps at the A20 gate: byte by byte
  for (unsigned i = 0; i < bytes; ++i) {
    value |= map_.Read(a20_.Apply(address + i), 8) << (8 * i);
  }
  return value;
}

void BoardPhysicalMemory::SlowWrite(std::uint32_t address, unsigned bytes, std::uint32_t value) {
  const std::uint32_t a = a20_.Apply(address);
  if (a20_.Apply(address + bytes - 1) == a + bytes - 1)
    return map_.Write(a, bytes * 8, value);
  for (unsigned i = 0; i < bytes; ++i) {
    // Lowest byte first, matching the order in which SlowRead assembles a value.
    map_.Write(a20_.Apply(address + i), 8, (value >> (8 * i)) & 0xFF);
  }
}

void BoardPhysicalMemory::LimitFault(std::uint32_t address, unsigned bytes) const {
  char message[160];
  if (cpu_.fsLimit == devices::CpuState::kRealModeLimit) {
    std::snprintf(message, sizeof message,
                  "FS access of %u byte(s) at 0x%08X is beyond the 64 KiB segment limit "
                  "(flat mode was not entered)",
                  bytes, address);
  } else {
    std::snprintf(message, sizeof message,
                  "FS access of %u byte(s) at 0x%08X runs past the segment limit 0x%08X", bytes,
                  address, cpu_.fsLimit);
  }
  throw BoardFault(message);
}

}  // namespace trevlo::board::seam
