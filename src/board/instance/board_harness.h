#pragma once

#include <optional>
#include <string>
#include <utility>

#include "board/board_fault.h"

namespace trevlo::board::instance {

// Runs a program on a board as a user's run does. What a real PC would fault, hang or reset
// on (an FS access beyond the segment limit, a low memory buffer used after its board went)
// ends the run as a BoardFault; it comes back here as the fault's cause in `fault`, with no
// result. The board itself stays usable: its state is whatever the program left.
template <typename Program>
auto RunGuarded(Program&& program, std::string& fault)
    -> std::optional<decltype(std::forward<Program>(program)())> {
  try {
    return std::forward<Program>(program)();
  } catch (const BoardFault& e) {
    fault = e.what();
  }
  return std::nullopt;
}

}  // namespace trevlo::board::instance
