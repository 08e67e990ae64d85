#pragma once

#include <cstdint>

#include "board/devices/io_bus.h"
#include "board/devices/smi_latch.h"
#include "board/fw/smm_memory.h"
#include "board/fw/variable_store.h"

namespace trevlo::board::fw {

// The firmware's SMI handler on the SMI command port. The command byte 0xEF with the SMI's
// registers latched (Processor::TriggerSmi) runs a variable call on the block EBX points to
// (smm_variable_call.h). A plain OUT carries no registers and does nothing, as does any other
// command byte. Reads of the port give 0xFF.
class SmmHandler : public devices::ByteIoDevice {
 public:
  SmmHandler(const devices::SmiLatch& latch, devices::MemoryMap& memory, VariableStore& store)
      : latch_(latch), memory_(memory), store_(store) {}

  std::uint8_t Read8(std::uint16_t) override { return 0xFF; }
  void Write8(std::uint16_t port, std::uint8_t value) override;

 private:
  const devices::SmiLatch& latch_;
  RamSmmMemory memory_;
  VariableStore& store_;
};

}  // namespace trevlo::board::fw
