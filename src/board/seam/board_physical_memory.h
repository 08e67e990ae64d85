#pragma once

#include <cstdint>

#include "board/devices/a20_gate.h"
#include "board/devices/cpu_state.h"
#include "board/devices/memory_map.h"
#include "board/devices/tracer.h"
#include "platform/physical_memory.h"

namespace trevlo::board::seam {

// The program's FS:[EDI] accesses with FS base 0. The offset is checked against FS's
// cached limit (64 KiB until flat mode, 4 GiB after): an access reaching past it is a
// general protection fault, which ends the run with a BoardFault naming the address.
// The address then passes the A20 gate and reaches the memory map; RAM below what the
// memory images still owe (devices/ram.h) is read and written directly.
class BoardPhysicalMemory : public platform::PhysicalMemory {
 public:
  BoardPhysicalMemory(devices::MemoryMap& map, const devices::A20Gate& a20,
                      const devices::CpuState& cpu, devices::Tracer& tracer)
      : map_(map),
        ram_(map.ram().data()),
        directSize_(map.ram().directSize()),
        a20_(a20),
        cpu_(cpu),
        tracer_(tracer) {}

  // The byte read of RAM, the memory search's step, tests its three conditions and reads;
  // everything else (a trace, a fault, the A20 wrap, what is not RAM) is a call away.
  std::uint8_t Read8(std::uint32_t address) override {
    const std::uint32_t a = a20_.Apply(address);
    if (!tracer_.enabled() && address <= cpu_.fsLimit && a < directSize_) [[likely]] {
      return ram_[a];
    }
    return OtherRead8(address);
  }
  std::uint16_t Read16(std::uint32_t address) override {
    return static_cast<std::uint16_t>(Read<2>(address));
  }
  std::uint32_t Read32(std::uint32_t address) override { return Read<4>(address); }
  void Write8(std::uint32_t address, std::uint8_t value) override { Write<1>(address, value); }
  void Write16(std::uint32_t address, std::uint16_t value) override { Write<2>(address, value); }
  void Write32(std::uint32_t address, std::uint32_t value) override { Write<4>(address, value); }

 private:
  // True when the access's bytes reach consecutive physical addresses (A20 on, or the
  // access does not cross a 1 MiB boundary with bit 20 held low).
  template <unsigned Bytes>
  bool Contiguous(std::uint32_t address) const {
    if constexpr (Bytes == 1) {
      return true;
    } else {
      return a20_.enabled() || ((address ^ (address + Bytes - 1)) & 0x100000u) == 0;
    }
  }

  template <unsigned Bytes>
  std::uint32_t Read(std::uint32_t address) {
    if (tracer_.enabled()) [[unlikely]] {
      return TracedRead(address, Bytes);
    }
    return Untraced<Bytes>(address);
  }

  template <unsigned Bytes>
  std::uint32_t Untraced(std::uint32_t address) {
    if (address > cpu_.fsLimit - (Bytes - 1)) [[unlikely]] {
      LimitFault(address, Bytes);
    }
    const std::uint32_t a = a20_.Apply(address);
    if (std::uint64_t{a} + Bytes <= directSize_ && Contiguous<Bytes>(address)) [[likely]] {
      std::uint32_t value = ram_[a];
      if constexpr (Bytes >= 2)
        value |= std::uint32_t{ram_[a + 1]} << 8;
      if constexpr (Bytes == 4) {
        value |= std::uint32_t{ram_[a + 2]} << 16 | std::uint32_t{ram_[a + 3]} << 24;
      }
      return value;
    }
    return SlowRead(address, Bytes);
  }

  template <unsigned Bytes>
  void Write(std::uint32_t address, std::uint32_t value) {
    if (address > cpu_.fsLimit - (Bytes - 1)) [[unlikely]] {
      LimitFault(address, Bytes);
    }
    if (tracer_.enabled()) [[unlikely]] {
      tracer_.Mem(true, Bytes * 8, address, value);
    }
    const std::uint32_t a = a20_.Apply(address);
    if (std::uint64_t{a} + Bytes <= directSize_ && map_.RamWritable(a) &&
        map_.RamWritable(a + Bytes - 1) && Contiguous<Bytes>(address)) [[likely]] {
      for (unsigned i = 0; i < Bytes; ++i)
        ram_[a + i] = static_cast<std::uint8_t>(value >> (8 * i));
    } else {
      SlowWrite(address, Bytes, value);
    }
  }

  [[gnu::noinline]] std::uint8_t OtherRead8(std::uint32_t address);
  [[gnu::cold]] std::uint32_t TracedRead(std::uint32_t address, unsigned bytes);
  std::uint32_t SlowRead(std::uint32_t address, unsigned bytes);
  void SlowWrite(std::uint32_t address, unsigned bytes, std::uint32_t value);
  [[noreturn]] void LimitFault(std::uint32_t address, unsigned bytes) const;

  devices::MemoryMap& map_;
  std::uint8_t* ram_;
  std::uint32_t directSize_;
  const devices::A20Gate& a20_;
  const devices::CpuState& cpu_;
  devices::Tracer& tracer_;
};

}  // namespace trevlo::board::seam
