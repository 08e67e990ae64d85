/*
 * Reads whole seconds with time() and converts them through localtime_r, which avoids the
 * library's shared result structure.
 */
#include "host/system_clock.h"

#include <time.h>

namespace trevlo::host {

std::int64_t SystemClock::Now() {
  return static_cast<std::int64_t>(time(nullptr));
}

std::tm SystemClock::LocalTime(std::int64_t time) {
  const time_t seconds = static_cast<time_t>(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace trevlo::host
