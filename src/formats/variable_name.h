#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace trevlo::formats {

// The names a board's variable store and its board file hold: 1 to kMaxVariableName
// printable ASCII characters.
inline constexpr std::size_t kMaxVariableName = 512;

inline bool IsBoardVariableName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxVariableName &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace trevlo::formats
