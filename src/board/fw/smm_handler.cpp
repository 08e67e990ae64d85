/*
 * Passes the latched EBX to the variable call as its block address, reaching RAM through the
 * handler's own memory_.
 */
#include "board/fw/smm_handler.h"

#include "board/fw/smm_variable_call.h"

namespace trevlo::board::fw {

void SmmHandler::Write8(std::uint16_t, std::uint8_t value) {
  const platform::SmiTrigger* registers = latch_.active();
  if (registers == nullptr || value != kVariableCommand)
    return;
  HandleVariableCall(registers->ebx, memory_, store_);
}

}  // namespace trevlo::board::fw
