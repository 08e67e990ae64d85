#include "memory_dos.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace trevlo::fuzz {

namespace {

// The console keeps at most this much text; the rest is dropped.
constexpr std::size_t kConsoleLimit = 1u << 20;

}  // namespace

std::size_t MemoryFile::Read(std::span<std::uint8_t> buffer) {
  if (position_ >= bytes_.size())
    return 0;
  const std::size_t n = std::min<std::size_t>(buffer.size(), bytes_.size() - position_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, buffer.begin());
  position_ += n;
  return n;
}

std::size_t MemoryFile::Write(std::span<const std::uint8_t> bytes) {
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
  if (offset < -base || offset > std::numeric_limits<std::int64_t>::max() - base)
    return false;
  position_ = static_cast<std::uint64_t>(base + offset);
  return true;
}

bool MemoryFile::Close() {
  if (target_ != nullptr) {
    *target_ = bytes_;
    target_.reset();
  }
  return true;
}

std::unique_ptr<platform::DosFile> MemoryDos::Open(std::string_view path, std::string_view mode) {
  const auto it = files.find(path);
  if (mode.starts_with('r')) {
    if (it == files.end())
      return nullptr;
    return std::make_unique<MemoryFile>(*it->second);
  }
  auto& target = files[std::string(path)];
  const std::vector<std::uint8_t> old =
      target && mode.starts_with('a') ? *target : std::vector<std::uint8_t>();
  target = std::make_shared<std::vector<std::uint8_t>>();
  auto file = std::make_unique<MemoryFile>(target, MemoryFile::kDefaultLimit);
  file->Write(old);
  return file;
}

std::unique_ptr<platform::DosFile> MemoryDos::CreateNew(std::string_view path) {
  if (files.contains(path))
    return nullptr;
  return Open(path, "wb");
}

bool MemoryDos::Rename(std::string_view from, std::string_view to) {
  const auto it = files.find(from);
  if (it == files.end() || files.find(to) != files.end())
    return false;
  auto bytes = std::move(it->second);
  files.erase(it);
  files.emplace(std::string(to), std::move(bytes));
  return true;
}

bool MemoryDos::Remove(std::string_view path) {
  const auto it = files.find(path);
  if (it == files.end())
    return false;
  files.erase(it);
  return true;
}

void MemoryConsole::Write(std::string_view text) {
  if (screen.size() < kConsoleLimit)
    screen.append(text.substr(0, kConsoleLimit - screen.size()));
}

std::tm FixedClock::LocalTime(std::int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm result{};
  if (gmtime_r(&t, &result) == nullptr)
    result = std::tm{};
  return result;
}

}  // namespace trevlo::fuzz
