/*
 * Carries out the processor's privileged operations on the board's devices. A flat-mode switch is
 * first judged by CheckFlatDescriptor, which reads the descriptor through a callback, and FS's
 * limit is raised only when the returned reason is empty. MSR accesses use ECX as the index and
 * EDX:EAX as the value, and are traced only after the register file has accepted them. An SMI is a
 * port write made while the trigger's registers are latched, so the latch must be set before the
 * write and cleared after it.
 */
#include "board/seam/board_processor.h"

#include <array>

#include "formats/little_endian.h"

namespace trevlo::board::seam {

std::string CheckFlatDescriptor(std::span<const std::uint8_t> gdtRegister,
                                const std::function<std::uint8_t(std::uint32_t)>& readLinear,
                                std::uint16_t selector) {
  if (gdtRegister.size() != 6)
    return "the table register image is not 6 bytes";
  // The image holds the 16-bit limit first and the 32-bit base behind it, 2 + 4 = 6 bytes, hence
  // the size test above.
  const std::uint16_t limit = formats::LoadLe16(gdtRegister, 0);
  const std::uint32_t tableBase = formats::LoadLe32(gdtRegister, 2);
  if ((selector & 0x4) != 0)
    return "the selector names the local descriptor table";
  // Descriptors are 8 bytes long, so clearing the low three bits leaves the byte offset: selector
  // 0x0B gives offset 8 with RPL 3.
  const unsigned offset = selector & ~7u;
  if (offset == 0)
    return "the selector is the null selector";
  // The limit is the offset of the table's last byte, so a descriptor at offset 8 needs a limit of
  // at least 15.
  if (offset + 7u > limit)
    return "the table register's limit does not cover the selector";
  // The descriptor is read from the table where the register image says it lies, as the
  // processor's segment load reads it.
  std::array<std::uint8_t, 8> d{};
  for (unsigned i = 0; i < d.size(); ++i)
    d[i] = readLinear(tableBase + offset + i);
  const std::uint8_t access = d[5];
  const std::uint8_t flags = d[6];
  if ((access & 0x80) == 0)
    return "the descriptor is not present";
  // Bit 4 separates code and data segments from system descriptors, and bit 3 marks code, so only
  // the pattern 10 is data.
  if ((access & 0x18) != 0x10)
    return "the descriptor is not a data segment";
  if ((access & 0x04) != 0)
    return "the descriptor is expand-down";
  if ((access & 0x02) == 0)
    return "the descriptor is not writable";
  // A higher number means less privilege: RPL 3 passes only with DPL 3, while RPL 0 passes with
  // any DPL.
  if (((access >> 5) & 3u) < (selector & 3u))
    return "the selector's RPL exceeds the DPL";
  const std::uint32_t base = static_cast<std::uint32_t>(d[2] | d[3] << 8 | d[4] << 16) |
                             static_cast<std::uint32_t>(d[7]) << 24;
  if (base != 0)
    return "the descriptor's base is not 0";
  const std::uint32_t segmentLimit =
      static_cast<std::uint32_t>(d[0] | d[1] << 8 | (flags & 0xF) << 16);
  // With the granularity bit set, 0xFFFFF covers 0x100000 units of 4 KiB, which is 4 GiB; without
  // it the same value covers only 1 MiB.
  if (segmentLimit != 0xFFFFF || (flags & 0x80) == 0) {
    return "the descriptor's limit is not 0xFFFFF in 4 KiB units";
  }
  return {};
}

// Returns the earlier state for RestoreInterrupts, so that nested pairs keep interrupts off until
// the outermost one restores them.
bool BoardProcessor::DisableInterrupts() {
  const bool enabled = cpu_.interruptsEnabled;
  cpu_.interruptsEnabled = false;
  return enabled;
}

void BoardProcessor::RestoreInterrupts(bool enabled) {
  cpu_.interruptsEnabled = enabled;
}

void BoardProcessor::EnterFlatMode(std::span<const std::uint8_t> gdtRegister,
                                   std::span<const std::uint8_t>, std::uint16_t selector) {
  // The program's own copy of the table is not what the processor uses: it reads memory.
  // Paging is off, so the linear address reaches memory through the A20 gate only.
  flatModeRefusal_ = CheckFlatDescriptor(
      gdtRegister,
      [this](std::uint32_t address) {
        return static_cast<std::uint8_t>(memory_.Read(a20_.Apply(address), 8));
      },
      selector);
  // A refusal does not lower the limit either: one opened by an earlier switch stays open.
  if (flatModeRefusal_.empty())
    cpu_.fsLimit = 0xFFFFFFFFu;
}

bool BoardProcessor::ReadMsr(platform::CpuRegisters& regs, std::uint32_t, std::uint32_t) {
  std::uint64_t value = 0;
  if (!msrs_.Read(regs.ecx, value))
    return false;
  regs.eax = static_cast<std::uint32_t>(value);
  regs.edx = static_cast<std::uint32_t>(value >> 32);
  if (tracer_.enabled())
    tracer_.Msr(false, regs.ecx, value);
  return true;
}

bool BoardProcessor::WriteMsr(const platform::CpuRegisters& regs, std::uint32_t, std::uint32_t) {
  const std::uint64_t value = std::uint64_t{regs.edx} << 32 | regs.eax;
  if (!msrs_.Write(regs.ecx, value))
    return false;
  if (tracer_.enabled())
    tracer_.Msr(true, regs.ecx, value);
  return true;
}

void BoardProcessor::Cpuid(platform::CpuRegisters& regs) {
  cpuid_.Query(regs);
}

void BoardProcessor::TriggerSmi(const platform::SmiTrigger& trigger) {
  smi_.Set(trigger);
  // Clearing in a destructor empties the latch even when the port write throws, so a later plain
  // write to the port does not meet stale registers.
  struct Clear {
    devices::SmiLatch& smi;
    ~Clear() { smi.Clear(); }
  } clear{smi_};
  ports_.Out8(trigger.port, static_cast<std::uint8_t>(trigger.eax));
}

}  // namespace trevlo::board::seam
