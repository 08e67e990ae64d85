#pragma once

// Small stand-ins for the platform's clock, console and DOS, for the toolkit's unit tests.

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace trevlo::toolkit::testing {

// A clock that stands still until told; local time is UTC, so texts do not depend on the
// machine's time zone.
class FakeClock : public platform::Clock {
 public:
  std::int64_t now = 0;

  std::int64_t Now() override { return now; }
  std::tm LocalTime(std::int64_t time) override {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm result{};
    gmtime_r(&t, &result);
    return result;
  }
};

// A console that records what is written, each run of text tagged with its colours:
// "{15}text" whenever the text colour changed since the last write.
class FakeConsole : public platform::Console {
 public:
  std::string screen;  // the plain text
  std::string tagged;  // the text with colour changes marked

  void SetTextColour(std::uint8_t colour) override {
    text = colour;
    tagged += "{" + std::to_string(colour) + "}";
  }
  void SetBackColour(std::uint8_t colour) override {
    back = colour;
    tagged += "{b" + std::to_string(colour) + "}";
  }
  std::uint8_t TextColour() const override { return text; }
  std::uint8_t BackColour() const override { return back; }
  void Write(std::string_view written) override {
    screen += written;
    tagged += written;
  }

 private:
  std::uint8_t text = 7;
  std::uint8_t back = 0;
};

// An in-memory file; what is written lands in `contents` once the file is closed or goes.
class FakeFile : public platform::DosFile {
 public:
  FakeFile(std::string& target, bool append, std::size_t limit)
      : contents(target), data(append ? target : std::string()), writeLimit(limit) {}
  ~FakeFile() override { Close(); }

  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    const std::size_t room = writeLimit > data.size() ? writeLimit - data.size() : 0;
    const std::size_t n = bytes.size() < room ? bytes.size() : room;
    data.append(reinterpret_cast<const char*>(bytes.data()), n);
    return n;
  }
  bool Seek(std::int64_t, platform::SeekOrigin) override { return true; }
  std::int64_t Tell() override { return static_cast<std::int64_t>(data.size()); }
  bool Close() override {
    if (!open)
      return false;
    open = false;
    contents = data;
    return true;
  }

 private:
  std::string& contents;
  std::string data;
  std::size_t writeLimit;
  bool open = true;
};

// A DOS with files in memory and a standard output that is a string stream.
class FakeDos : public platform::Dos {
 public:
  std::map<std::string, std::string, std::less<>> files;
  std::vector<std::string> openModes;  // every mode Open was asked for
  bool stdoutIsDevice = true;
  bool openFails = false;
  std::size_t writeLimit = static_cast<std::size_t>(-1);  // bytes a file takes, in all
  std::ostringstream standardOutput;

  char CurrentDrive() override { return 'C'; }
  std::unique_ptr<platform::DosFile> Open(std::string_view path, std::string_view mode) override {
    openModes.emplace_back(mode);
    if (openFails)
      return nullptr;
    return std::make_unique<FakeFile>(files[std::string(path)], mode.front() == 'a', writeLimit);
  }
  std::unique_ptr<platform::DosFile> CreateNew(std::string_view path) override {
    if (openFails || files.contains(path))
      return nullptr;
    return std::make_unique<FakeFile>(files[std::string(path)], false, writeLimit);
  }
  bool Rename(std::string_view, std::string_view) override { return false; }
  bool Remove(std::string_view) override { return false; }
  int RunCommand(std::string_view) override { return -1; }
  bool StdoutIsDevice() override { return stdoutIsDevice; }
  std::ostream& StandardOutput() override { return standardOutput; }
};

}  // namespace trevlo::toolkit::testing
