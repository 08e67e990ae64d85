/*
 * Claims and releases ports for devices and splits wide accesses into bytes. Attach gives a device
 * a number in owners_ and writes it into owner_ for its ports; Detach clears those entries and
 * frees the number with its last port. An access goes from port to number to device, and number 0
 * leads to the device for unclaimed ports.
 */
#include "board/devices/io_bus.h"

#include <cstdio>

#include "board/board_fault.h"

namespace trevlo::board::devices {
namespace {

// What answers on a port no device claims: all ones, and writes go nowhere.
class UnclaimedPorts final : public ByteIoDevice {
 public:
  std::uint8_t Read8(std::uint16_t) override { return 0xFF; }
  void Write8(std::uint16_t, std::uint8_t) override {}
};

UnclaimedPorts unclaimed;

}  // namespace

IoBus::IoBus() {
  // Number 0 has a real device, so look-ups need no null check. It stays byteWide, so a 16-bit
  // access starting at an unclaimed port still reaches a device claiming the next one.
  owners_[0].device = &unclaimed;
}

void IoBus::Attach(std::uint16_t first, unsigned count, IoDevice& device, bool byteWide) {
  if (first + count > 0x10000u)
    throw BoardFault("port range past 0xFFFF");
  // The whole range is checked before a port is assigned, so a conflict leaves the table as it
  // was.
  for (unsigned i = 0; i < count; ++i) {
    if (Claimed(static_cast<std::uint16_t>(first + i))) {
      char message[64];
      std::snprintf(message, sizeof message, "port 0x%04X is claimed by two devices", first + i);
      throw BoardFault(message);
    }
  }
  if (count == 0)
    return;
  // The device's number: the one it already has with this splitting, else a free one.
  std::size_t number = 0;
  // A device attached at two separate ports with the same splitting shares one number, whose port
  // count is then 2.
  for (std::size_t n = 1; n < owners_.size() && number == 0; ++n) {
    if (owners_[n].device == &device && owners_[n].byteWide == byteWide)
      number = n;
  }
  for (std::size_t n = 1; n < owners_.size() && number == 0; ++n) {
    if (owners_[n].device == nullptr)
      number = n;
  }
  if (number == 0)
    throw BoardFault("the port bus holds no more than 255 devices");
  owners_[number].device = &device;
  owners_[number].byteWide = byteWide;
  owners_[number].ports += count;
  for (unsigned i = 0; i < count; ++i)
    owner_[first + i] = static_cast<std::uint8_t>(number);
}

void IoBus::Detach(std::uint16_t first, unsigned count) {
  for (unsigned i = 0; i < count && first + i < 0x10000u; ++i) {
    const std::uint8_t number = owner_[first + i];
    if (number == 0)
      continue;
    owner_[first + i] = 0;
    if (--owners_[number].ports == 0)
      owners_[number] = Owner{};
  }
}

// The lowest port supplies the lowest byte: 0x34 at port and 0x12 at port + 1 read as 0x1234.
std::uint32_t IoBus::ReadBytes(std::uint16_t port, unsigned width) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < width / 8; ++i) {
    // Port numbers wrap at 0xFFFF as the address lines do.
    value |= std::uint32_t{Read8(static_cast<std::uint16_t>(port + i))} << (8 * i);
  }
  return value;
}

void IoBus::WriteBytes(std::uint16_t port, unsigned width, std::uint32_t value) {
  for (unsigned i = 0; i < width / 8; ++i) {
    Write8(static_cast<std::uint16_t>(port + i), static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

}  // namespace trevlo::board::devices
