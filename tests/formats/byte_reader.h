/*
 * Serves a vector through the ReadAt callable: an offset at or past the end gives 0, a read
 * crossing it a short count, and the vector must outlive the reader.
 */
#pragma once

#include <algorithm>
#include <vector>

#include "formats/read_at.h"

namespace trevlo::formats {

// Random reads of bytes held in memory.
inline ReadAt Over(const std::vector<std::uint8_t>& data) {
  return [&data](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
    if (offset >= data.size())
      return 0;
    const std::size_t n = std::min<std::size_t>(buffer.size(), data.size() - offset);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    return n;
  };
}

}  // namespace trevlo::formats
