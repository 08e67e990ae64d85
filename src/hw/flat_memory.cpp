/*
 * Prepares 32-bit physical addressing from real mode in two steps, the A20 gate and then the
 * segment limit, and records whether both succeeded. Each hardware sequence runs with interrupts
 * disabled and then puts the earlier state back, even after a controller timeout.
 */
#include "hw/flat_memory.h"

#include <memory>

#include "formats/little_endian.h"
#include "hw/poll_limits.h"

namespace trevlo::hw {

namespace {

constexpr std::uint16_t kKbcData = 0x60;
constexpr std::uint16_t kKbcStatus = 0x64;  // read: status; write: command
constexpr std::uint8_t kKbcInputBufferFull = 0x02;
constexpr std::uint8_t kKbcWriteOutputPort = 0xD1;
constexpr std::uint8_t kKbcOutputPortA20On = 0xDF;
constexpr std::uint8_t kKbcPulseNothing = 0xFF;

// The 6-byte image LGDT takes: 16-bit limit, 32-bit linear base.
constexpr std::size_t kGdtRegisterSize = 6;
// A limit is the last valid offset: 24 - 1 = 0x17, just enough for the descriptor at 0x10..0x17.
constexpr std::uint16_t kGdtLimit = FlatMemory::kGdtSize - 1;  // 0x17

}  // namespace

FlatMemory::FlatMemory(platform::Platform& platform)
    : ports(platform.ports()),
      memory(platform.memory()),
      processor(platform.processor()),
      lowMemory(platform.lowMemory()) {
  if (!processor.RealMode()) {
    setUpComplete = true;
    return;
  }
  const bool a20 = EnableA20();
  // Runs even when A20 failed, since both results are stored before they are combined.
  const bool flat = EnterFlatMode();
  setUpComplete = a20 && flat;
}

bool FlatMemory::WaitInputBufferEmpty() {
  for (std::uint32_t polls = 0; polls < kKeyboardControllerPolls; ++polls) {
    // The controller has not yet taken the previous byte while this bit is set, so each write must
    // wait for it to clear.
    if ((ports.In8(kKbcStatus) & kKbcInputBufferFull) == 0)
      return true;
  }
  return false;
}

bool FlatMemory::EnableA20() {
  const bool interrupts = processor.DisableInterrupts();
  bool done = WaitInputBufferEmpty();
  if (done) {
    ports.Out8(kKbcStatus, kKbcWriteOutputPort);
    done = WaitInputBufferEmpty();
  }
  // Once a wait fails, the remaining writes are skipped and control still reaches
  // RestoreInterrupts.
  if (done) {
    ports.Out8(kKbcData, kKbcOutputPortA20On);
    done = WaitInputBufferEmpty();
  }
  if (done) {
    ports.Out8(kKbcStatus, kKbcPulseNothing);
    done = WaitInputBufferEmpty();
  }
  processor.RestoreInterrupts(interrupts);
  return done;
}

bool FlatMemory::EnterFlatMode() {
  // The table must lie where the processor reads it during LGDT: a low-memory buffer stands
  // in for the routine's stack copy.
  const std::unique_ptr<platform::LowBuffer> table = lowMemory.Allocate(kGdtSize);
  if (!table)
    return false;
  table->Write(0, GdtTemplate);

  std::array<std::uint8_t, kGdtRegisterSize> gdtRegister{};
  formats::StoreLe16(gdtRegister, 0, kGdtLimit);
  formats::StoreLe32(gdtRegister, 2, table->PhysicalAddress());

  const bool interrupts = processor.DisableInterrupts();
  processor.EnterFlatMode(gdtRegister, GdtTemplate, kFlatDataSelector);
  processor.RestoreInterrupts(interrupts);
  // The table buffer is released here; FS keeps its limit in the processor's hidden descriptor
  // state.
  return true;
}

}  // namespace trevlo::hw
