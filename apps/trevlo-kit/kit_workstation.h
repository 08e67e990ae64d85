#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bounded_file.h"
#include "base/result.h"
#include "platform/clock.h"
#include "platform/dos.h"

namespace trevlo::kit {

// The platform services of the workstation itself, for the commands that work on saved
// files and need no board: DOS files are the host's files, named as given on the command
// line; standard output is the program's.
class WorkstationDos final : public platform::Dos {
 public:
  char CurrentDrive() override { return 'C'; }
  std::unique_ptr<platform::DosFile> Open(std::string_view path, std::string_view mode) override;
  std::unique_ptr<platform::DosFile> CreateNew(std::string_view path) override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool Remove(std::string_view path) override;
  bool FlushFolder(std::string_view path) override;
  // Not offered: these commands examine no drive.
  platform::DosEntry Examine(std::string_view) override { return platform::DosEntry::kOther; }
  std::optional<std::uint64_t> FreeSpace() override { return std::nullopt; }
  // Not offered: these commands run nothing.
  int RunCommand(std::string_view) override { return -1; }
  bool StdoutIsDevice() override;
  std::ostream& StandardOutput() override;
  // Why the last file to be written whole could not be opened ("" when it could).
  const std::string& lastRefusal() const { return lastRefusal_; }

 private:
  std::string lastRefusal_;
};

// The host's calendar time and time zone.
class SystemClock final : public platform::Clock {
 public:
  std::int64_t Now() override;
  std::tm LocalTime(std::int64_t time) override;
};

// The whole of a host file the user names, when it is a regular file of at most `maxSize`
// bytes (the bounded read of base/bounded_file.h: its size is checked first).
base::BoundedRead ReadHostFile(const std::string& path, std::uint64_t maxSize,
                               std::vector<std::uint8_t>& bytes);
// Writes `bytes` as the whole of a host file by the output-file rule (base/output_file.h:
// a link, FIFO, device or folder at the name is refused, the file replaced atomically); the
// reason when it cannot be.
base::Status WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace trevlo::kit
