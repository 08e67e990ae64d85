#pragma once

#include <optional>

#include "platform/clock.h"

namespace trevlo::board::seam {

// The board's clock: the host's time, or a fixed time set for reproducible runs. The
// board's local time zone is UTC, so local times do not depend on the host's settings.
class BoardClock : public platform::Clock {
 public:
  std::int64_t Now() override;
  std::tm LocalTime(std::int64_t time) override;

  void SetFixedTime(std::optional<std::int64_t> time) { fixed_ = time; }

 private:
  std::optional<std::int64_t> fixed_;
};

}  // namespace trevlo::board::seam
