/*
 * Maps each path to a shared byte vector that opened files work on. Opening for writing gives the
 * path a new vector, while reading starts from the current bytes. Console text is bounded, and
 * times are broken down as UTC.
 */
#include "memory_dos.h"

#include <algorithm>
#include <ctime>

namespace trevlo::fuzz {

namespace {

// The console keeps at most this much text; the rest is dropped.
constexpr std::size_t kConsoleLimit = 1u << 20;

}  // namespace

std::unique_ptr<platform::DosFile> MemoryDos::Open(std::string_view path, std::string_view mode) {
  const auto it = files.find(path);
  if (mode.starts_with('r')) {
    if (it == files.end())
      return nullptr;
    return std::make_unique<MemoryFile>(*it->second);
  }
  auto& target = files[std::string(path)];
  // Copied before the entry gets its new vector, since the map no longer reaches the old bytes
  // afterwards; `target` is null for a name just added.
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
  // The size test keeps the subtraction from wrapping; with 10 characters of room left, a
  // 25-character text loses its last 15.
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
