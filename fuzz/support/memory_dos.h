#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "support/memory_file.h"

// In-memory stand-ins for the DOS services, the console and the clock, so that a fuzz target
// reaches no file, screen or clock of the machine it runs on.
namespace trevlo::fuzz {

using test_support::MemoryFile;

// A DOS whose files live in memory and whose standard output is a string stream: "wb"
// replaces a file and "ab" appends to it when the file is closed; "rb" (and "r+b") opens a
// copy of an existing file, whose writes are not kept; "create new file" takes a free name
// only. Nothing runs as a command.
class MemoryDos final : public platform::Dos {
 public:
  char CurrentDrive() override { return 'C'; }
  std::unique_ptr<platform::DosFile> Open(std::string_view path, std::string_view mode) override;
  std::unique_ptr<platform::DosFile> CreateNew(std::string_view path) override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool Remove(std::string_view path) override;
  bool FlushFolder(std::string_view) override { return true; }
  platform::DosEntry Examine(std::string_view path) override {
    return files.contains(path) ? platform::DosEntry::kFile : platform::DosEntry::kFree;
  }
  std::optional<std::uint64_t> FreeSpace() override { return std::nullopt; }
  int RunCommand(std::string_view) override { return 0; }
  bool StdoutIsDevice() override { return true; }
  std::ostream& StandardOutput() override { return standardOutput_; }

  // The files by path, as they were last closed.
  std::map<std::string, std::shared_ptr<std::vector<std::uint8_t>>, std::less<>> files;

 private:
  std::ostringstream standardOutput_;
};

// A console that keeps the text it was given, up to a bound.
class MemoryConsole final : public platform::Console {
 public:
  void SetTextColour(std::uint8_t colour) override { text_ = colour; }
  void SetBackColour(std::uint8_t colour) override { back_ = colour; }
  std::uint8_t TextColour() const override { return text_; }
  std::uint8_t BackColour() const override { return back_; }
  void Write(std::string_view text) override;

  std::string screen;

 private:
  std::uint8_t text_ = 7;
  std::uint8_t back_ = 0;
};

// A clock fixed at a time the target chooses; local time is UTC.
class FixedClock final : public platform::Clock {
 public:
  std::int64_t Now() override { return now; }
  std::tm LocalTime(std::int64_t time) override;

  std::int64_t now = 0;
};

}  // namespace trevlo::fuzz
