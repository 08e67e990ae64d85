#pragma once

#include <string>

#include "board/board_fault.h"

namespace trevlo::board::devices {

// What a reset line (port 0x92's fast reset, the keyboard controller's reset output) does
// to the board: a real PC would restart from its firmware and the program's run would be
// over, so the run ends as a board error that says the program reset the machine and how.
class MachineReset : public BoardFault {
 public:
  explicit MachineReset(const std::string& how)
      : BoardFault("the program reset the machine: " + how) {}
};

}  // namespace trevlo::board::devices
