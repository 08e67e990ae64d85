#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trevlo::toolkit::stagelog {

// A stage log decoded for showing: the items a report lists, in buffer order. A level's
// items are listed only while its current index is not 0 (before that the level holds just
// its zeroed skeleton). Times are the log's 32-bit calendar times, 0 while not set.
struct EventView {
  std::size_t offset = 0;
  std::int16_t code = 0;
  std::int32_t time = 0;
};

struct PatchView {
  std::size_t offset = 0;
  int number = 0;
  std::int32_t enterTime = 0;
  std::int32_t exitTime = 0;
  std::vector<EventView> events;
};

struct StageView {
  std::size_t offset = 0;
  int number = 0;
  int result = 0;  // StageLog::Result...
  std::int32_t enterTime = 0;
  std::int32_t exitTime = 0;
  std::vector<PatchView> patches;
};

struct PassingView {
  std::size_t offset = 0;
  int number = 0;
  int result = 0;  // StageLog::Result...
  int expectedStages = 0;
  std::vector<StageView> stages;
};

}  // namespace trevlo::toolkit::stagelog
