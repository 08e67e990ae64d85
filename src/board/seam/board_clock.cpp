/*
 * Supplies the time in seconds, a fixed value taking precedence over the host's, and splits it up
 * as UTC.
 */
#include "board/seam/board_clock.h"

namespace trevlo::board::seam {

std::int64_t BoardClock::Now() {
  if (fixed_)
    return *fixed_;
  return static_cast<std::int64_t>(std::time(nullptr));
}

std::tm BoardClock::LocalTime(std::int64_t time) {
  const auto t = static_cast<std::time_t>(time);
  std::tm result{};
  gmtime_r(&t, &result);
  return result;
}

}  // namespace trevlo::board::seam
