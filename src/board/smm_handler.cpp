/*
 * Runs a variable call when a port write's low byte is the variable command, with the block's
 * address taken from the latched EBX; a write without latched registers is ignored.
 */
#include "board/smm_handler.h"

#include "board/smm_variable_call.h"

namespace trevlo::board {

void SmmHandler::Write(std::uint16_t, unsigned, std::uint32_t value) {
  const platform::SmiTrigger* registers = latch_.active();
  if (registers == nullptr || (value & 0xFF) != kVariableCommand)
    return;
  HandleVariableCall(registers->ebx, memory_, store_);
}

}  // namespace trevlo::board
