#pragma once

#include <cstddef>

// The stage log's records, field by field: each field's offset in its record. Counts and
// current indexes are 4-bit fields, two to a byte (nibbles.h); times are 32-bit signed and
// codes 16-bit, little-endian.
namespace trevlo::toolkit::stagelog {

struct LogHeader {
  static constexpr std::size_t kSize = 1;
  static constexpr std::size_t kPassings = 0;  // bits 7-4 passing count, 3-0 current passing
};

struct PassingRecord {
  static constexpr std::size_t kSize = 3;
  static constexpr std::size_t kNumberResult = 0;  // bits 3-0 number, 7-4 result
  static constexpr std::size_t kStages = 1;        // bits 7-4 stage count, 3-0 current stage
  static constexpr std::size_t kExpectedStages = 2;
};

struct StageRecord {
  static constexpr std::size_t kSize = 10;
  static constexpr std::size_t kNumberResult = 0;  // bits 3-0 number, 7-4 result
  static constexpr std::size_t kPatches = 1;       // bits 7-4 patch count, 3-0 current patch
  static constexpr std::size_t kEnterTime = 2;
  static constexpr std::size_t kExitTime = 6;
};

struct PatchRecord {
  static constexpr std::size_t kSize = 10;
  static constexpr std::size_t kNumberEvent = 0;  // bits 3-0 number, 7-4 current event
  static constexpr std::size_t kEventCount = 1;   // all 8 bits
  static constexpr std::size_t kEnterTime = 2;
  static constexpr std::size_t kExitTime = 6;
};

struct EventRecord {
  static constexpr std::size_t kSize = 6;
  static constexpr std::size_t kCode = 0;
  static constexpr std::size_t kTime = 2;
};

}  // namespace trevlo::toolkit::stagelog
