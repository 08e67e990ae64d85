#pragma once

#include <functional>
#include <string>

#include "board/devices/a20_gate.h"
#include "board/devices/cpu_state.h"
#include "board/devices/cpuid_table.h"
#include "board/devices/memory_map.h"
#include "board/devices/msr_file.h"
#include "board/devices/smi_latch.h"
#include "board/devices/tracer.h"
#include "board/seam/board_ports.h"
#include "platform/processor.h"

namespace trevlo::board::seam {

// The board's processor, in real mode. The flat-mode switch reads the selected descriptor
// from memory at the base the table register image names (the copy the program wrote
// there, not the one it hands over beside the image), as the processor's LGDT and segment
// load do, and gives FS a 4 GiB limit only for a present, writable, expand-up data
// descriptor with base 0, limit 0xFFFFF and 4 KiB granularity; any other descriptor, or a
// base where no such table lies, leaves FS's limit as it was. MSR accesses go to the board's MSR
// file (a register it lacks faults: false); CPUID to its leaf table. The SMI trigger is an OUT of
// AL to the trigger's port, dispatched like any port write with the registers latched for the
// firmware's handler.
class BoardProcessor : public platform::Processor {
 public:
  BoardProcessor(devices::CpuState& cpu, devices::MemoryMap& memory, const devices::A20Gate& a20,
                 devices::MsrFile& msrs, const devices::CpuidTable& cpuid, BoardPorts& ports,
                 devices::SmiLatch& smi, devices::Tracer& tracer)
      : cpu_(cpu),
        memory_(memory),
        a20_(a20),
        msrs_(msrs),
        cpuid_(cpuid),
        ports_(ports),
        smi_(smi),
        tracer_(tracer) {}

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
  devices::CpuState& cpu_;
  devices::MemoryMap& memory_;
  const devices::A20Gate& a20_;
  devices::MsrFile& msrs_;
  const devices::CpuidTable& cpuid_;
  BoardPorts& ports_;
  devices::SmiLatch& smi_;
  devices::Tracer& tracer_;
  std::string flatModeRefusal_;
};

// Checks a flat-mode descriptor as the processor's segment load does, reading the table's
// bytes at linear addresses from the register image's base: "" when the selected
// descriptor gives a 4 GiB data segment at base 0, else the reason it does not.
std::string CheckFlatDescriptor(std::span<const std::uint8_t> gdtRegister,
                                const std::function<std::uint8_t(std::uint32_t)>& readLinear,
                                std::uint16_t selector);

}  // namespace trevlo::board::seam
