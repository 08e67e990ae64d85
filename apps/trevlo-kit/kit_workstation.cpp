/*
 * Passes DOS file calls on to the host file functions in base, each name turned into a filesystem
 * path as given, and takes time from the C library. Results come back as those functions return
 * them; only a "wb" open also leaves a reason, in lastRefusal_, which stays until the next "wb"
 * open. Two free functions move whole files as byte vectors, without a DosFile.
 */
#include "kit_workstation.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <new>
#include <span>
#include <system_error>
#include <utility>

#include "base/bounded_file.h"
#include "base/host_file_rules.h"
#include "base/output_file.h"

namespace trevlo::kit {

std::unique_ptr<platform::DosFile> WorkstationDos::Open(std::string_view path,
                                                        std::string_view mode) {
  // A report written whole replaces its file atomically; everything else goes by DOS's file
  // rules, the drives' own.
  if (mode == "wb") {
    // Cleared first, so a reason left by an earlier "wb" open cannot be read as this one's.
    lastRefusal_.clear();
    return base::CreateReplacement(std::filesystem::path(path), lastRefusal_);
  }
  return base::OpenHostFile(std::filesystem::path(path), mode);
}

std::unique_ptr<platform::DosFile> WorkstationDos::CreateNew(std::string_view path) {
  return base::CreateNewHostFile(std::filesystem::path(path));
}

bool WorkstationDos::Rename(std::string_view from, std::string_view to) {
  return base::RenameToFreeHostName(std::filesystem::path(from), std::filesystem::path(to));
}

bool WorkstationDos::Remove(std::string_view path) {
  return base::RemoveHostFile(std::filesystem::path(path));
}

bool WorkstationDos::FlushFolder(std::string_view path) {
  return base::FlushHostFolder(std::filesystem::path(path));
}

// Only a terminal counts: output sent to a pipe, a file or /dev/null gives false.
bool WorkstationDos::StdoutIsDevice() {
  return isatty(STDOUT_FILENO) == 1;
}

std::ostream& WorkstationDos::StandardOutput() {
  return std::cout;
}

std::int64_t SystemClock::Now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

// Takes the seconds Now() returns. The tm counts months from 0 and years from 1900: December 2026
// is tm_mon 11, tm_year 126.
std::tm SystemClock::LocalTime(std::int64_t time) {
  const auto t = static_cast<std::time_t>(time);
  std::tm result{};
  localtime_r(&t, &result);
  return result;
}

base::BoundedRead ReadHostFile(const std::string& path, std::uint64_t maxSize,
                               std::vector<std::uint8_t>& bytes) {
  // Links are followed here, while WriteHostFile refuses one at the name.
  return base::ReadBoundedFile(path, maxSize, bytes, base::LinkRule::kFollow);
}

base::Status WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (std::string error; !base::WriteOutputFile(path, bytes, error))
    return base::Status::Failure(std::move(error));
  return {};
}

}  // namespace trevlo::kit
