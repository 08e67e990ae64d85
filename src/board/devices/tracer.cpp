/*
 * Formats hardware accesses as single text lines: Io, Mem and Msr choose the space name and
 * address format, and Line builds the text and writes it to the stream, which must be set by then.
 */
#include "board/devices/tracer.h"

#include <cstdio>
#include <ostream>

namespace trevlo::board::devices {

void Tracer::Line(const char* space, bool write, unsigned width, const char* addressFormat,
                  std::uint32_t address, std::uint64_t value) {
  char addressText[16];
  std::snprintf(addressText, sizeof addressText, addressFormat, address);
  char line[80];
  // With widths up to 64 bits a line has at most 39 characters, so snprintf's result is the count
  // actually stored.
  const int length = std::snprintf(
      line, sizeof line, "%s %c %u %s 0x%0*llX\n", space, write ? 'w' : 'r', width, addressText,
      static_cast<int>(width / 4), static_cast<unsigned long long>(value));
  out_->write(line, length);
}

void Tracer::Io(bool write, unsigned width, std::uint16_t port, std::uint32_t value) {
  Line("io", write, width, "0x%04X", port, value);
}

void Tracer::Mem(bool write, unsigned width, std::uint32_t address, std::uint32_t value) {
  Line("mem", write, width, "0x%08X", address, value);
}

void Tracer::Msr(bool write, std::uint32_t number, std::uint64_t value) {
  Line("msr", write, 64, "0x%08X", number, value);
}

}  // namespace trevlo::board::devices
