#pragma once

#include <cstdint>
#include <iosfwd>

namespace trevlo::board::devices {

// Writes one line per hardware access the program makes through the seam:
//   SPACE DIR WIDTH ADDRESS VALUE      e.g.  io w 32 0x0CF8 0x810113A0
// SPACE is io, mem or msr; DIR r or w; WIDTH in bits; ports as 0x%04X, addresses and MSR
// numbers as 0x%08X; values zero-padded to their width. Nothing else is written.
class Tracer {
 public:
  // Off while no stream is set: callers test enabled() first, one predictable branch.
  bool enabled() const { return out_ != nullptr; }
  void SetOutput(std::ostream* out) { out_ = out; }

  void Io(bool write, unsigned width, std::uint16_t port, std::uint32_t value);
  void Mem(bool write, unsigned width, std::uint32_t address, std::uint32_t value);
  void Msr(bool write, std::uint32_t number, std::uint64_t value);

 private:
  void Line(const char* space, bool write, unsigned width, const char* addressFormat,
            std::uint32_t address, std::uint64_t value);

  std::ostream* out_ = nullptr;
};

}  // namespace trevlo::board::devices
