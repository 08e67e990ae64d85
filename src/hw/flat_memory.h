#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace trevlo::hw {

// The whole 32-bit physical address space, opened from real mode: the constructor enables
// the A20 address line through the keyboard controller and gives FS a 4 GiB limit by a
// brief switch into protected mode (flat real mode). From then on every primitive is one
// access of its width at a 32-bit physical address. Nothing is undone at destruction.
//
// On a backend that does not run in real mode the environment has already opened the
// address space, and the set-up is skipped.
class FlatMemory {
 public:
  // The descriptor table loaded for the switch: null descriptor, a 16-bit code segment
  // (never loaded) and a 4 GiB read/write data segment with base 0.
  static constexpr std::size_t kGdtSize = 24;
  static constexpr std::array<std::uint8_t, kGdtSize> GdtTemplate = {
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x00: null
      0xFF, 0xFF, 0x00, 0x00, 0x00, 0x9A, 0x00, 0x00,  // 0x08: code, limit 0xFFFF
      0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0xCF, 0x00,  // 0x10: data, limit 4 GiB
  };
  // The selector FS is loaded with during the switch.
  static constexpr std::uint16_t kFlatDataSelector = 0x10;

  // Runs EnableA20, then EnterFlatMode (on a real-mode backend).
  explicit FlatMemory(platform::Platform& platform);

  FlatMemory(const FlatMemory&) = delete;
  FlatMemory& operator=(const FlatMemory&) = delete;

  // The keyboard controller sequence that opens the A20 gate, with interrupts disabled and
  // the earlier interrupt state restored. Each wait for the controller is bounded
  // (kKeyboardControllerPolls); false when the controller did not take the sequence.
  bool EnableA20();
  // The protected-mode switch that leaves FS with base 0 and a 4 GiB limit. The descriptor
  // table is placed in low memory, where the processor can reach it; false when no low
  // memory could be had for it.
  bool EnterFlatMode();

  // True when the set-up of the constructor ran to its end (or was the environment's).
  // When false, memory above 1 MiB may be reached wrongly; the caller reports it.
  bool SetUpComplete() const { return setUpComplete; }

  std::uint8_t FlatReadByte(std::uint32_t address) { return memory.Read8(address); }
  std::uint16_t FlatReadWord(std::uint32_t address) { return memory.Read16(address); }
  std::uint32_t FlatReadDword(std::uint32_t address) { return memory.Read32(address); }
  void FlatWriteByte(std::uint32_t address, std::uint8_t value) { memory.Write8(address, value); }
  void FlatWriteWord(std::uint32_t address, std::uint16_t value) { memory.Write16(address, value); }
  void FlatWriteDword(std::uint32_t address, std::uint32_t value) {
    memory.Write32(address, value);
  }

 protected:
  platform::Ports& ports;
  platform::PhysicalMemory& memory;
  platform::Processor& processor;
  platform::LowMemory& lowMemory;

 private:
  bool WaitInputBufferEmpty();

  bool setUpComplete = false;
};

}  // namespace trevlo::hw
