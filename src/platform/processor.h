#pragma once

#include <cstdint>
#include <span>

namespace trevlo::platform {

// The four general registers that RDMSR, WRMSR and CPUID take and give.
struct CpuRegisters {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

// Register state at the moment of the SMI trigger: an 8-bit OUT of AL to port DX.
struct SmiTrigger {
  std::uint16_t port = 0;  // DX
  std::uint32_t eax = 0;   // AL is the byte written
  std::uint32_t ebx = 0;   // physical address of the call block
  std::uint32_t esi = 0;   // physical address of the block's status field
};

// The processor: execution mode, interrupt flag, flat-mode switch, MSRs, CPUID and the
// register-loaded port write that raises an SMI.
class Processor {
 public:
  virtual ~Processor() = default;

  // True when the program runs in real mode on bare hardware, so that opening the 4 GiB
  // address space (A20 gate and the FS limit) is the program's own business. A backend
  // that runs in protected mode answers false: the environment has already done it.
  virtual bool RealMode() const = 0;

  // Saves the interrupt flag and clears it (PUSHF; CLI). Returns the earlier state.
  virtual bool DisableInterrupts() = 0;
  // Restores the interrupt flag saved by DisableInterrupts (POPF).
  virtual void RestoreInterrupts(bool enabled) = 0;

  // The brief protected-mode switch: LGDT with the 6-byte register image (16-bit limit,
  // 32-bit base) describing `table`, PE on, FS loaded with `selector`, PE off, FS loaded
  // with 0. The processor reads the descriptor that `selector` picks from memory at the
  // image's base, so `table` must already lie there; the span is the program's own copy,
  // for backends that need the bytes rather than the address.
  virtual void EnterFlatMode(std::span<const std::uint8_t> gdtRegister,
                             std::span<const std::uint8_t> table, std::uint16_t selector) = 0;

  // RDMSR / WRMSR with ECX = register number, EDX:EAX = value; ESI and EDI are loaded with
  // the given values around the instruction. False when the access faulted or was refused.
  virtual bool ReadMsr(CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi) = 0;
  virtual bool WriteMsr(const CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi) = 0;

  // CPUID with EAX = leaf and ECX = sub-leaf in; all four registers out.
  virtual void Cpuid(CpuRegisters& regs) = 0;

  // Loads EAX, EBX, ESI and DX as given and executes OUT DX, AL. Returns after the
  // firmware's SMI handler (if any) has run.
  virtual void TriggerSmi(const SmiTrigger& trigger) = 0;
};

}  // namespace trevlo::platform
