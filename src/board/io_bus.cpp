/*
 * Maps each of the 65536 I/O ports to at most one device and splits wide accesses into single
 * bytes. Attach claims a range, and Detach frees one whichever device holds it.
 */
#include "board/io_bus.h"

#include <cstdio>

#include "board/board.h"

namespace trevlo::board {

IoBus::IoBus() : slots_(std::make_unique<std::array<Slot, 65536>>()) {}

void IoBus::Attach(std::uint16_t first, unsigned count, IoDevice& device, bool byteWide) {
  if (first + count > 0x10000u)
    throw BoardFault("port range past 0xFFFF");
  // The whole range is checked before any slot is set, so a refused claim leaves the map
  // unchanged.
  for (unsigned i = 0; i < count; ++i) {
    if ((*slots_)[first + i].device != nullptr) {
      char message[64];
      std::snprintf(message, sizeof message, "port 0x%04X is claimed by two devices", first + i);
      throw BoardFault(message);
    }
  }
  for (unsigned i = 0; i < count; ++i)
    (*slots_)[first + i] = Slot{&device, byteWide};
}

void IoBus::Detach(std::uint16_t first, unsigned count) {
  for (unsigned i = 0; i < count && first + i < 0x10000u; ++i)
    (*slots_)[first + i] = Slot{};
}

std::uint32_t IoBus::ReadBytes(std::uint16_t port, unsigned width) {
  std::uint32_t value = 0;
  // Lowest byte first: a 16-bit read at 0x60 finding 0x34 there and 0x12 at 0x61 gives 0x1234.
  for (unsigned i = 0; i < width / 8; ++i) {
    // Port numbers wrap at 0xFFFF as the address lines do.
    value |= Read(static_cast<std::uint16_t>(port + i), 8) << (8 * i);
  }
  return value;
}

void IoBus::WriteBytes(std::uint16_t port, unsigned width, std::uint32_t value) {
  for (unsigned i = 0; i < width / 8; ++i) {
    Write(static_cast<std::uint16_t>(port + i), 8, (value >> (8 * i)) & 0xFF);
  }
}

}  // namespace trevlo::board
