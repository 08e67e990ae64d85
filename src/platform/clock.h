#pragma once

#include <cstdint>
#include <ctime>

namespace trevlo::platform {

// Calendar time (time()) and its local-time conversion (localtime()).
class Clock {
 public:
  virtual ~Clock() = default;

  // Seconds since 1970-01-01 00:00 UTC.
  virtual std::int64_t Now() = 0;
  // Broken-down local time of a calendar time.
  virtual std::tm LocalTime(std::int64_t time) = 0;
};

}  // namespace trevlo::platform
