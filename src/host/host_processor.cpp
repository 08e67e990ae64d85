/*
 * Carries out the processor's privileged work through the system layer, the port access and an
 * optional MSR device, since a user process cannot run RDMSR or WRMSR itself. MSR calls go to the
 * device when one was given and answer false otherwise. The SMI path passes its checks in order
 * before the OUT, and a failed check ends it with nothing raised.
 */
#include "host/host_processor.h"

#include <cstdio>

namespace trevlo::host {

void HostProcessor::EnterFlatMode(std::span<const std::uint8_t>, std::span<const std::uint8_t>,
                                  std::uint16_t) {
  // The kernel runs the program in protected mode with paging; physical memory is reached
  // through /dev/mem, and there is no segment limit to lift.
  log_.Trace("  flat mode asked for: nothing to do in protected mode");
}

bool HostProcessor::ReadMsr(platform::CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi) {
  if (msr_ == nullptr) {
    log_.Problem("an MSR read was asked for, but this command opened no msr device");
    return false;
  }
  return msr_->Read(regs, esi, edi);
}

bool HostProcessor::WriteMsr(const platform::CpuRegisters& regs, std::uint32_t esi,
                             std::uint32_t edi) {
  if (msr_ == nullptr) {
    log_.Problem("an MSR write was asked for, but this command opened no msr device");
    return false;
  }
  return msr_->Write(regs, esi, edi);
}

void HostProcessor::Cpuid(platform::CpuRegisters& regs) {
  system_.Cpuid(regs);
}

void HostProcessor::TriggerSmi(const platform::SmiTrigger& trigger) {
  char text[160];
  if (trigger.port == 0) {
    log_.Problem("no SMI command port (the FADT gives 0): the SMI was not raised");
    return;
  }
  // An OUT to a port this process has no permission for would fault it, so permission comes first.
  if (!ports_.Ensure(trigger.port, 1))
    return;
  // Checked last, so that little time is left in which the kernel could move a page before the
  // OUT.
  if (lowMemory_ != nullptr && !lowMemory_->BuffersInPlace())
    return;
  std::snprintf(text, sizeof text, "  SMI: OUT 0x%02X to port 0x%04X with EBX=0x%08X ESI=0x%08X",
                static_cast<unsigned>(trigger.eax & 0xFF), static_cast<unsigned>(trigger.port),
                static_cast<unsigned>(trigger.ebx), static_cast<unsigned>(trigger.esi));
  log_.Trace(text);
  system_.SmiOut(trigger);
}

}  // namespace trevlo::host
