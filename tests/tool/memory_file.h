#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dos.h"

namespace trevlo::tool {

// A DOS file over bytes in memory, positioned like a C stream: seeking past the end is
// allowed and reads there give nothing. Counts the reads it serves.
class MemoryFile final : public platform::DosFile {
 public:
  explicit MemoryFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    ++reads_;
    if (position_ >= bytes_.size())
      return 0;
    const std::size_t n = std::min<std::size_t>(buffer.size(), bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, buffer.begin());
    position_ += n;
    return n;
  }
  std::size_t Write(std::span<const std::uint8_t>) override { return 0; }
  bool Seek(std::int64_t offset, platform::SeekOrigin origin) override {
    const std::int64_t base = origin == platform::SeekOrigin::kBegin     ? 0
                              : origin == platform::SeekOrigin::kCurrent ? Tell()
                                                                         : Size();
    if (base + offset < 0)
      return false;
    position_ = static_cast<std::uint64_t>(base + offset);
    return true;
  }
  std::int64_t Tell() override { return static_cast<std::int64_t>(position_); }
  bool Close() override { return true; }

  std::int64_t Size() const { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t reads() const { return reads_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
  std::size_t reads_ = 0;
};

}  // namespace trevlo::tool
