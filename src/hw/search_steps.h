#pragma once

#include <cstdint>

namespace trevlo::hw {

// The step between the candidates of a memory search, in bytes; 0 is taken as 1.
struct Stride {
  std::uint32_t value = 1;
};

// The number of matches a search passes over before the one it answers: 0 gives the first
// match, n the (n + 1)-th in ascending address order.
struct Skip {
  std::uint16_t value = 0;
};

}  // namespace trevlo::hw
