#pragma once

// Small stand-ins for the platform's clock, console and DOS, for the toolkit's unit tests.

#include <algorithm>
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
    tagged.append("{").append(std::to_string(colour)).append("}");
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
// Opened for reading only it refuses writes, as a C stream opened "rb" does.
class FakeFile : public platform::DosFile {
 public:
  FakeFile(std::string& target, std::string_view mode, std::size_t limit)
      : contents(target),
        data(mode.front() == 'w' ? std::string() : target),
        readOnly(mode == "rb"),
        position(mode.front() == 'a' ? data.size() : 0),
        writeLimit(limit) {}
  ~FakeFile() override { Close(); }

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t n =
        position < data.size() ? std::min(buffer.size(), data.size() - position) : 0;
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), n, buffer.begin());
    position += n;
    return n;
  }
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    if (readOnly)
      return 0;
    const std::size_t room = writeLimit > data.size() ? writeLimit - data.size() : 0;
    const std::size_t n = bytes.size() < room ? bytes.size() : room;
    data.replace(position, std::min(n, data.size() - position),
                 reinterpret_cast<const char*>(bytes.data()), n);
    position += n;
    return n;
  }
  bool Seek(std::int64_t offset, platform::SeekOrigin origin) override {
    const std::int64_t base = origin == platform::SeekOrigin::kBegin ? 0
                              : origin == platform::SeekOrigin::kCurrent
                                  ? static_cast<std::int64_t>(position)
                                  : static_cast<std::int64_t>(data.size());
    if (base + offset < 0)
      return false;
    position = static_cast<std::size_t>(base + offset);
    return true;
  }
  std::int64_t Tell() override { return static_cast<std::int64_t>(position); }
  bool Commit() override { return open && !readOnly; }
  bool Close() override {
    if (!open)
      return false;
    open = false;
    if (!readOnly)
      contents = data;
    return true;
  }

 private:
  std::string& contents;
  std::string data;
  bool readOnly;
  std::size_t position;
  std::size_t writeLimit;
  bool open = true;
};

// A DOS with files in memory and a standard output that is a string stream. It takes the
// modes the board's DOS takes and refuses to open a missing file for reading.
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
    if (mode != "rb" && mode != "r+b" && mode != "rb+" && mode != "wb" && mode != "ab")
      return nullptr;
    const auto it = files.find(path);
    if (mode.front() == 'r' && it == files.end())
      return nullptr;
    return std::make_unique<FakeFile>(files[std::string(path)], mode, writeLimit);
  }
  bool Rename(std::string_view from, std::string_view to) override {
    const auto it = files.find(from);
    if (it == files.end() || files.find(to) != files.end())
      return false;
    std::string moved = std::move(it->second);
    files.erase(it);
    files[std::string(to)] = std::move(moved);
    return true;
  }
  bool Remove(std::string_view path) override {
    const auto it = files.find(path);
    if (it == files.end())
      return false;
    files.erase(it);
    return true;
  }
  std::unique_ptr<platform::DosFile> CreateNew(std::string_view path) override {
    if (openFails || files.contains(path))
      return nullptr;
    return std::make_unique<FakeFile>(files[std::string(path)], "wb", writeLimit);
  }
  bool FlushFolder(std::string_view) override { return true; }
  platform::DosEntry Examine(std::string_view path) override {
    return files.contains(path) ? platform::DosEntry::kFile : platform::DosEntry::kFree;
  }
  std::optional<std::uint64_t> FreeSpace() override { return std::nullopt; }
  int RunCommand(std::string_view) override { return -1; }
  bool StdoutIsDevice() override { return stdoutIsDevice; }
  std::ostream& StandardOutput() override { return standardOutput; }
};

}  // namespace trevlo::toolkit::testing
