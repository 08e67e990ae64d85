/*
 * Releases the run's objects, the hardware access after those built on it.
 */
#include "tool/program_slots.h"

namespace trevlo::tool {

void ProgramSlots::CleanUp() {
  optionList.reset();
  variableService.reset();
  platformIdentity.reset();
  hardwareAccess.reset();
}

}  // namespace trevlo::tool
