#pragma once

#include "platform/clock.h"

namespace trevlo::host {

// The host's calendar time and its local-time conversion (the TZ setting of the process).
class SystemClock final : public platform::Clock {
 public:
  std::int64_t Now() override;
  std::tm LocalTime(std::int64_t time) override;
};

}  // namespace trevlo::host
