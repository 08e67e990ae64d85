/*
 * Keeps a file's bytes in a vector with one position that reads, writes and seeks share. Reads and
 * writes advance it by the bytes they moved, which may be fewer than asked, and closing copies the
 * contents to the target, if there is one.
 */
#include "support/memory_file.h"

#include <algorithm>
#include <limits>

namespace trevlo::test_support {

std::size_t MemoryFile::Read(std::span<std::uint8_t> buffer) {
  ++reads_;
  if (position_ >= bytes_.size())
    return 0;
  const std::size_t n = std::min<std::size_t>(buffer.size(), bytes_.size() - position_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, buffer.begin());
  position_ += n;
  return n;
}

std::size_t MemoryFile::Write(std::span<const std::uint8_t> bytes) {
  // Without this check, limit_ - at would wrap around for a position past the limit.
  if (position_ >= limit_)
    return 0;
  const std::size_t at = static_cast<std::size_t>(position_);
  const std::size_t n = std::min(bytes.size(), limit_ - at);
  if (bytes_.size() < at + n)
    bytes_.resize(at + n);
  std::copy_n(bytes.begin(), n, bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  position_ += n;
  return n;
}

bool MemoryFile::Seek(std::int64_t offset, platform::SeekOrigin origin) {
  const std::int64_t base = origin == platform::SeekOrigin::kBegin ? 0
                            : origin == platform::SeekOrigin::kCurrent
                                ? Tell()
                                : static_cast<std::int64_t>(bytes_.size());
  // Both bounds are tested before adding, so the sum can neither go negative nor overflow.
  if (offset < -base || offset > std::numeric_limits<std::int64_t>::max() - base)
    return false;
  position_ = static_cast<std::uint64_t>(base + offset);
  return true;
}

bool MemoryFile::Close() {
  if (target_ != nullptr) {
    *target_ = bytes_;
    // Dropping the target makes a second Close, such as the destructor's, do nothing.
    target_.reset();
  }
  return true;
}

}  // namespace trevlo::test_support
