#pragma once

#include <stdexcept>

namespace trevlo::board {

// Raised when the program does what a real PC would fault on (an FS access beyond the
// segment limit, say). It ends the run with a board error that names the cause. Every part
// of the board may raise it; it depends on nothing of theirs.
class BoardFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace trevlo::board
