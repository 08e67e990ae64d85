#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace trevlo::board::devices {

// A device on the I/O port bus. It answers for the ports it was attached at.
class IoDevice {
 public:
  virtual ~IoDevice() = default;

  // One access of `width` bits (8, 16, 32) starting at `port`. Devices attached with
  // byteWide only ever see width 8: the bus splits wider accesses into bytes, each going
  // to the port's owner, as the ISA bus does.
  virtual std::uint32_t Read(std::uint16_t port, unsigned width) = 0;
  virtual void Write(std::uint16_t port, unsigned width, std::uint32_t value) = 0;

  // A byte access, the one the bus makes for every IN AL and OUT AL and for each byte of a
  // split access. By default the 8-bit form of Read and Write; a device that decodes bytes
  // only answers here directly (ByteIoDevice), so that the bus's call is its last step.
  virtual std::uint8_t Read8(std::uint16_t port) {
    return static_cast<std::uint8_t>(Read(port, 8));
  }
  virtual void Write8(std::uint16_t port, std::uint8_t value) { Write(port, 8, value); }
};

// A device that decodes byte accesses only, attached byteWide: it gives Read8 and Write8,
// and a wider access reaches it as bytes.
class ByteIoDevice : public IoDevice {
 public:
  std::uint8_t Read8(std::uint16_t port) override = 0;
  void Write8(std::uint16_t port, std::uint8_t value) override = 0;

  std::uint32_t Read(std::uint16_t port, unsigned) final { return Read8(port); }
  void Write(std::uint16_t port, unsigned, std::uint32_t value) final {
    Write8(port, static_cast<std::uint8_t>(value));
  }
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
  bool Claimed(std::uint16_t port) const { return owner_[port] != 0; }

  // Unclaimed ports belong to a device of the bus's own that reads all ones, so that a
  // byte access is one table look-up and the device's call.
  std::uint8_t Read8(std::uint16_t port) { return owners_[owner_[port]].device->Read8(port); }
  void Write8(std::uint16_t port, std::uint8_t value) {
    owners_[owner_[port]].device->Write8(port, value);
  }

  std::uint32_t Read(std::uint16_t port, unsigned width) {
    if (width == 8)
      return Read8(port);
    const Owner& owner = owners_[owner_[port]];
    if (owner.byteWide)
      return ReadBytes(port, width);
    return owner.device->Read(port, width);
  }

  void Write(std::uint16_t port, unsigned width, std::uint32_t value) {
    if (width == 8)
      return Write8(port, static_cast<std::uint8_t>(value));
    const Owner& owner = owners_[owner_[port]];
    if (owner.byteWide)
      return WriteBytes(port, width, value);
    owner.device->Write(port, width, value);
  }

 private:
  // A device as it was attached; owners_[0] is the owner of unclaimed ports, a free number
  // has no device.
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

}  // namespace trevlo::board::devices
