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
  if (!ports_.Ensure(trigger.port, 1))
    return;
  if (lowMemory_ != nullptr && !lowMemory_->BuffersInPlace())
    return;
  std::snprintf(text, sizeof text, "  SMI: OUT 0x%02X to port 0x%04X with EBX=0x%08X ESI=0x%08X",
                static_cast<unsigned>(trigger.eax & 0xFF), static_cast<unsigned>(trigger.port),
                static_cast<unsigned>(trigger.ebx), static_cast<unsigned>(trigger.esi));
  log_.Trace(text);
  // The status field as this process maps it, for the wait for the handler's answer.
  const auto* status =
      lowMemory_ != nullptr
          ? static_cast<const volatile std::uint32_t*>(lowMemory_->HostAddress(trigger.esi, 4))
          : nullptr;
  if (!system_.SmiOut(trigger, status)) {
    std::snprintf(text, sizeof text,
                  "  SMI: no handler answered: the status field still held 0x%04X after %u looks",
                  static_cast<unsigned>(trigger.eax & 0xFFFF), System::kSmiAnswerPolls);
    // The caller tells the failure in its own words; this is no access the kernel refused.
    log_.Trace(text);
  }
}

}  // namespace trevlo::host
