#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace trevlo::board {

// A device on the I/O port bus. It answers for the ports it was attached at.
class IoDevice {
 public:
  virtual ~IoDevice() = default;

  // One access of `width` bits (8, 16, 32) starting at `port`. Devices attached with
  // byteWide only ever see width 8: the bus splits wider accesses into bytes, each going
  // to the port's owner, as the ISA bus does.
  virtual std::uint32_t Read(std::uint16_t port, unsigned width) = 0;
  virtual void Write(std::uint16_t port, unsigned width, std::uint32_t value) = 0;
};

// The port bus: a table of 65536 ports, each naming its device. Unclaimed ports read all
// ones and ignore writes.
class IoBus {
 public:
  IoBus();

  // Claims ports first .. first + count - 1 for `device` (which must outlive the bus).
  // byteWide: split wider accesses into byte accesses. Throws BoardFault when a port is
  // already claimed, so two devices can never decode the same port.
  void Attach(std::uint16_t first, unsigned count, IoDevice& device, bool byteWide = true);
  // Gives the ports back (a later device, an SMI handler say, may take them).
  void Detach(std::uint16_t first, unsigned count);
  bool Claimed(std::uint16_t port) const { return (*slots_)[port].device != nullptr; }

  std::uint32_t Read(std::uint16_t port, unsigned width) {
    const Slot& slot = (*slots_)[port];
    if (slot.device == nullptr) [[unlikely]] {
      return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    }
    if (width != 8 && slot.byteWide)
      return ReadBytes(port, width);
    return slot.device->Read(port, width);
  }

  void Write(std::uint16_t port, unsigned width, std::uint32_t value) {
    const Slot& slot = (*slots_)[port];
    if (slot.device == nullptr) [[unlikely]] {
      return;
    }
    if (width != 8 && slot.byteWide)
      return WriteBytes(port, width, value);
    slot.device->Write(port, width, value);
  }

 private:
  struct Slot {
    IoDevice* device = nullptr;
    bool byteWide = true;
  };

  std::uint32_t ReadBytes(std::uint16_t port, unsigned width);
  void WriteBytes(std::uint16_t port, unsigned width, std::uint32_t value);

  std::unique_ptr<std::array<Slot, 65536>> slots_;
};

}  // namespace trevlo::board
