/*
 * Gives toolkit code its file, output and clock interfaces on the workstation, and reads and
 * writes whole files for the commands. The WorkstationDos methods pass their paths on to the host
 * file helpers and the standard library. ReadHostFile and WriteHostFile return false on failure
 * and put a message that starts with the path into `error`, which callers hand straight to Fail.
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

#include "base/host_file_rules.h"
#include "base/stdio_file.h"

namespace trevlo::kit {

std::unique_ptr<platform::DosFile> WorkstationDos::Open(std::string_view path,
                                                        std::string_view mode) {
  return base::StdioFile::Open(std::filesystem::path(path), mode);
}

std::unique_ptr<platform::DosFile> WorkstationDos::CreateNew(std::string_view path) {
  return base::CreateNewHostFile(std::filesystem::path(path));
}

bool WorkstationDos::Rename(std::string_view from, std::string_view to) {
  return base::RenameToFreeHostName(std::filesystem::path(from), std::filesystem::path(to));
}

bool WorkstationDos::Remove(std::string_view path) {
  std::error_code error;
  // The error_code form reports failure without throwing. A file that does not exist also gives
  // false, because remove then returns false with no error set.
  return std::filesystem::remove(std::filesystem::path(path), error) && !error;
}

bool WorkstationDos::StdoutIsDevice() {
  return isatty(STDOUT_FILENO) == 1;
}

std::ostream& WorkstationDos::StandardOutput() {
  return std::cout;
}

std::int64_t SystemClock::Now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

std::tm SystemClock::LocalTime(std::int64_t time) {
  const auto t = static_cast<std::time_t>(time);
  std::tm result{};
  // The reentrant form fills the caller's own struct, not a static one shared between calls.
  localtime_r(&t, &result);
  return result;
}

bool ReadHostFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  bool notRegular = false;
  const std::unique_ptr<base::StdioFile> file = base::StdioFile::OpenRegular(path, notRegular);
  if (!file) {
    error = path + ": " + (notRegular ? "not a regular file" : std::strerror(errno));
    return false;
  }
  // Stays -1 if the seek to the end fails, so one test below covers a failed seek and a failed
  // Tell.
  std::int64_t length = -1;
  if (file->Seek(0, platform::SeekOrigin::kEnd))
    length = file->Tell();
  if (length < 0 || !file->Seek(0, platform::SeekOrigin::kBegin)) {
    error = path + ": not a file that can be read whole";
    return false;
  }
  try {
    bytes.assign(static_cast<std::size_t>(length), 0);
  } catch (const std::bad_alloc&) {
    error = path + ": too large to read into memory";
    return false;
  }
  // A short read, as when the file shrank after it was measured, is an error; otherwise the zeros
  // from assign would pass as file content.
  if (file->Read(bytes) != bytes.size()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

bool WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                   std::string& error) {
  const std::unique_ptr<base::StdioFile> file = base::StdioFile::Open(path, "wb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = file->Write(bytes) == bytes.size();
  // Close comes first in the condition so that it runs even after a short write. Buffered bytes
  // may fail only when closing, so both results count.
  if (!file->Close() || !written) {
    error = path + ": write error";
    return false;
  }
  return true;
}

}  // namespace trevlo::kit
