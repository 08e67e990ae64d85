#include "hw/flat_memory.h"

#include <memory>

#include "formats/little_endian.h"
#include "hw/poll_limits.h"

namespace trevlo::hw {

namespace {

constexpr std::uint16_t KbcData = 0x60;
constexpr std::uint16_t KbcStatus = 0x64;  // read: status; write: command
constexpr std::uint8_t KbcInputBufferFull = 0x02;
constexpr std::uint8_t KbcWriteOutputPort = 0xD1;
constexpr std::uint8_t KbcOutputPortA20On = 0xDF;
constexpr std::uint8_t KbcPulseNothing = 0xFF;

// The 6-byte image LGDT takes: 16-bit limit, 32-bit linear base.
constexpr std::size_t GdtRegisterSize = 6;
constexpr std::uint16_t GdtLimit = FlatMemory::GdtSize - 1;  // 0x17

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
  const bool flat = EnterFlatMode();
  setUpComplete = a20 && flat;
}

bool FlatMemory::WaitInputBufferEmpty() {
  for (std::uint32_t polls = 0; polls < KeyboardControllerPolls; ++polls) {
    if ((ports.In8(KbcStatus) & KbcInputBufferFull) == 0)
      return true;
  }
  return false;
}

bool FlatMemory::EnableA20() {
  const bool interrupts = processor.DisableInterrupts();
  bool done = WaitInputBufferEmpty();
  if (done) {
    ports.Out8(KbcStatus, KbcWriteOutputPort);
    done = WaitInputBufferEmpty();
  }
  if (done) {
    ports.Out8(KbcData, KbcOutputPortA20On);
    done = WaitInputBufferEmpty();
  }
  if (done) {
    ports.Out8(KbcStatus, KbcPulseNothing);
    done = WaitInputBufferEmpty();
  }
  processor.RestoreInterrupts(interrupts);
  return done;
}

bool FlatMemory::EnterFlatMode() {
  // The table must lie where the processor reads it during LGDT: a low-memory buffer stands
  // in for the routine's stack copy.
  const std::unique_ptr<platform::LowBuffer> table = lowMemory.Allocate(GdtSize);
  if (!table)
    return false;
  table->Write(0, GdtTemplate);

  std::array<std::uint8_t, GdtRegisterSize> gdtRegister{};
  formats::StoreLe16(gdtRegister, 0, GdtLimit);
  formats::StoreLe32(gdtRegister, 2, table->PhysicalAddress());

  const bool interrupts = processor.DisableInterrupts();
  processor.EnterFlatMode(gdtRegister, GdtTemplate, FlatDataSelector);
  processor.RestoreInterrupts(interrupts);
  return true;
}

}  // namespace trevlo::hw
