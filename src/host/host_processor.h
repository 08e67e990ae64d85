#pragma once

#include "host/access_log.h"
#include "host/io_ports.h"
#include "host/msr_device.h"
#include "host/pagemap_low_memory.h"
#include "host/system.h"
#include "platform/processor.h"

namespace trevlo::host {

// The processor as a root process under Linux sees it: protected mode with the 4 GiB space
// already open (so the system never asks for the A20 gate or flat mode), MSRs through the
// msr device, CPUID and the SMI's register-loaded OUT directly.
//
// The interrupt flag belongs to the kernel: user space runs with interrupts on and may not
// clear them, so DisableInterrupts answers "they were on" and changes nothing. Port pairs
// (0xCF8/0xCFC, 0x70/0x71) can therefore be interleaved by the kernel's own drivers; see
// the README's risks.
class HostProcessor final : public platform::Processor {
 public:
  // `msr` and `lowMemory` may be null when the command does not use them.
  HostProcessor(System& system, AccessLog& log, IoPorts& ports, MsrDevice* msr,
                PagemapLowMemory* lowMemory)
      : system_(system), log_(log), ports_(ports), msr_(msr), lowMemory_(lowMemory) {}

  bool RealMode() const override { return false; }
  bool DisableInterrupts() override { return true; }
  void RestoreInterrupts(bool) override {}
  void EnterFlatMode(std::span<const std::uint8_t> gdtRegister, std::span<const std::uint8_t> table,
                     std::uint16_t selector) override;
  bool ReadMsr(platform::CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi) override;
  bool WriteMsr(const platform::CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi) override;
  void Cpuid(platform::CpuRegisters& regs) override;

  // Raises the SMI, unless the port is 0 (an FADT without an SMI command port: the write
  // would land on the DMA controller), the kernel refuses the port, or a low buffer has
  // moved since its address was handed out. Then nothing is written, the firmware's status
  // in the call block stays as the caller left it, and the reason goes to the access log.
  void TriggerSmi(const platform::SmiTrigger& trigger) override;

 private:
  System& system_;
  AccessLog& log_;
  IoPorts& ports_;
  MsrDevice* msr_;
  PagemapLowMemory* lowMemory_;
};

}  // namespace trevlo::host
