#pragma once

#include <string>
#include <vector>

namespace trevlo::board {

// One line of `trevlo-board info`: "key: value".
struct BoardFact {
  std::string key;
  std::string value;
};

}  // namespace trevlo::board
