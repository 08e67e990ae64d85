#pragma once

#include <array>
#include <cstdint>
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
  IoBus() = default;

  // Claims ports first .. first + count - 1 for `device` (which must outlive the bus).
  // byteWide: split wider accesses into byte accesses. Throws BoardFault when a port is
  // already claimed, so two devices can never decode the same port.
  void Attach(std::uint16_t first, unsigned count, IoDevice& device, bool byteWide = true);
  // Gives the ports back (a later device, an SMI handler say, may take them).
  void Detach(std::uint16_t first, unsigned count);
  bool Claimed(std::uint16_t port) const { return owners_[owner_[port]].device != nullptr; }

  std::uint32_t Read(std::uint16_t port, unsigned width) {
    const Owner& owner = owners_[owner_[port]];
    if (owner.device == nullptr) [[unlikely]] {
      return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    }
    if (width != 8 && owner.byteWide)
      return ReadBytes(port, width);
    return owner.device->Read(port, width);
  }

  void Write(std::uint16_t port, unsigned width, std::uint32_t value) {
    const Owner& owner = owners_[owner_[port]];
    if (owner.device == nullptr) [[unlikely]] {
      return;
    }
    if (width != 8 && owner.byteWide)
      return WriteBytes(port, width, value);
    owner.device->Write(port, width, value);
  }

 private:
  // A device as it was attached; owners_[0] is no device, the owner of unclaimed ports.
  struct Owner {
    IoDevice* device = nullptr;
    bool byteWide = true;
    unsigned ports = 0;  // how many ports name it
  };

  std::uint32_t ReadBytes(std::uint16_t port, unsigned width);
  void WriteBytes(std::uint16_t port, unsigned width, std::uint32_t value);

  // Each port names its owner by number: a board has a handful of devices, so a byte per port
  // (64 KiB, made at every power-on) does where a pointer per port would take 1 MiB.
  std::array<std::uint8_t, 65536> owner_{};
  std::array<Owner, 256> owners_{};
};

}  // namespace trevlo::board
