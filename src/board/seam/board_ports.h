#pragma once

#include "board/devices/io_bus.h"
#include "board/devices/tracer.h"
#include "platform/ports.h"

namespace trevlo::board::seam {

// The program's IN and OUT instructions: traced when tracing is on, then decoded by the
// port bus.
class BoardPorts : public platform::Ports {
 public:
  BoardPorts(devices::IoBus& bus, devices::Tracer& tracer) : bus_(bus), tracer_(tracer) {}

  // Untraced, a byte read ends in the device's own call, with nothing left to do behind it.
  std::uint8_t In8(std::uint16_t port) override {
    if (tracer_.enabled()) [[unlikely]] {
      return static_cast<std::uint8_t>(TracedIn(port, 8));
    }
    return bus_.Read8(port);
  }
  std::uint16_t In16(std::uint16_t port) override {
    return static_cast<std::uint16_t>(In(port, 16));
  }
  std::uint32_t In32(std::uint16_t port) override { return In(port, 32); }
  void Out8(std::uint16_t port, std::uint8_t value) override {
    if (tracer_.enabled()) [[unlikely]] {
      tracer_.Io(true, 8, port, value);
    }
    bus_.Write8(port, value);
  }
  void Out16(std::uint16_t port, std::uint16_t value) override { Out(port, 16, value); }
  void Out32(std::uint16_t port, std::uint32_t value) override { Out(port, 32, value); }

 private:
  std::uint32_t In(std::uint16_t port, unsigned width) {
    if (tracer_.enabled()) [[unlikely]] {
      return TracedIn(port, width);
    }
    return bus_.Read(port, width);
  }
  [[gnu::noinline, gnu::cold]] std::uint32_t TracedIn(std::uint16_t port, unsigned width) {
    const std::uint32_t value = bus_.Read(port, width);
    tracer_.Io(false, width, port, value);
    return value;
  }
  void Out(std::uint16_t port, unsigned width, std::uint32_t value) {
    if (tracer_.enabled()) [[unlikely]] {
      tracer_.Io(true, width, port, value);
    }
    bus_.Write(port, width, value);
  }

  devices::IoBus& bus_;
  devices::Tracer& tracer_;
};

}  // namespace trevlo::board::seam
