#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/dos.h"

namespace trevlo::test_support {

// A DOS file over bytes in memory, positioned like a C stream: seeking past the end is
// allowed, reads there give nothing, and a write there fills the gap with zeros. A file
// grows to at most `limit` bytes; writes beyond that are cut short, as on a full disk.
// Counts the reads it serves.
class MemoryFile final : public platform::DosFile {
 public:
  static constexpr std::size_t kDefaultLimit = 4u << 20;

  explicit MemoryFile(std::vector<std::uint8_t> bytes, std::size_t limit = kDefaultLimit)
      : bytes_(std::move(bytes)), limit_(limit) {}
  // A file that hands its contents to `target` whenever it is closed.
  MemoryFile(std::shared_ptr<std::vector<std::uint8_t>> target, std::size_t limit)
      : bytes_(), limit_(limit), target_(std::move(target)) {}
  ~MemoryFile() override { Close(); }

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  std::size_t Write(std::span<const std::uint8_t> bytes) override;
  bool Seek(std::int64_t offset, platform::SeekOrigin origin) override;
  std::int64_t Tell() override { return static_cast<std::int64_t>(position_); }
  // Memory keeps what was written: there is nothing further to put on a disk.
  bool Commit() override { return true; }
  bool Close() override;

  std::size_t reads() const { return reads_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t limit_;
  std::shared_ptr<std::vector<std::uint8_t>> target_;
  std::uint64_t position_ = 0;
  std::size_t reads_ = 0;
};

}  // namespace trevlo::test_support
