#pragma once

#include <string>

#include "board/board_ports.h"
#include "board/cpu_state.h"
#include "board/cpuid_table.h"
#include "board/msr_file.h"
#include "board/smi_latch.h"
#include "board/tracer.h"
#include "platform/processor.h"

namespace trevlo::board {

// The board's processor, in real mode. The flat-mode switch checks the descriptor table it
// is handed as the processor would and gives FS a 4 GiB limit only for a present, writable,
// expand-up data descriptor with base 0, limit 0xFFFFF and 4 KiB granularity; any other
// table leaves FS's limit as it was. MSR accesses go to the board's MSR file (a register
// it lacks faults: false); CPUID to its leaf table. The SMI trigger is an OUT of AL to
// the trigger's port, dispatched like any port write with the registers latched for the
// firmware's handler.
class BoardProcessor : public platform::Processor {
 public:
  BoardProcessor(CpuState& cpu, MsrFile& msrs, const CpuidTable& cpuid, BoardPorts& ports,
                 SmiLatch& smi, Tracer& tracer)
      : cpu_(cpu), msrs_(msrs), cpuid_(cpuid), ports_(ports), smi_(smi), tracer_(tracer) {}

  bool RealMode() const override { return true; }
  bool DisableInterrupts() override;
  void RestoreInterrupts(bool enabled) override;
  void EnterFlatMode(std::span<const std::uint8_t> gdtRegister, std::span<const std::uint8_t> table,
                     std::uint16_t selector) override;
  bool ReadMsr(platform::CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi) override;
  bool WriteMsr(const platform::CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi) override;
  void Cpuid(platform::CpuRegisters& regs) override;
  void TriggerSmi(const platform::SmiTrigger& trigger) override;

  // Why the latest flat-mode switch left the limit alone ("" when it opened 4 GiB).
  const std::string& flatModeRefusal() const { return flatModeRefusal_; }

 private:
  CpuState& cpu_;
  MsrFile& msrs_;
  const CpuidTable& cpuid_;
  BoardPorts& ports_;
  SmiLatch& smi_;
  Tracer& tracer_;
  std::string flatModeRefusal_;
};

// Checks a flat-mode descriptor table as the processor's segment load does: "" when the
// selected descriptor gives a 4 GiB data segment at base 0, else the reason it does not.
std::string CheckFlatDescriptor(std::span<const std::uint8_t> gdtRegister,
                                std::span<const std::uint8_t> table, std::uint16_t selector);

}  // namespace trevlo::board
