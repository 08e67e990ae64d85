#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace trevlo::formats {

// Random access to the bytes of a file or a buffer: fills `buffer` from `offset` and returns
// the number of bytes read, fewer than asked only at the end of the data.
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

}  // namespace trevlo::formats
