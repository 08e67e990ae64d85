#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/dos.h"

namespace trevlo::base {

// Shows how far a long board operation (a large copy, a flash) has come, on a terminal:
// nothing during its first second, so that short operations stay silent; then one line,
// rewritten in place at most ten times a second ("flashing firmware.bin: 45% (14.2 of 32.0
// MiB)", or only the MiB done while the total is unknown), ended by a new line when the
// operation ends. Without an output (standard error is not a terminal) it shows nothing.
class ProgressMeter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `total` 0: unknown. `clock` gives the time (the steady clock unless a test sets one).
  ProgressMeter(std::ostream* out, std::string label, std::uint64_t total, Clock clock = {});
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;
  ~ProgressMeter();

  void SetTotal(std::uint64_t total) { total_ = total; }
  void Advance(std::uint64_t bytes);
  // Shows the final state if anything was shown, and ends the line.
  void Finish();

  // Ends the line of the meter now showing, if any, at its latest state, before other text
  // is written to the screen: whoever writes a line calls this first, so that no line runs
  // into the meter's. A meter interrupted so starts a new line when it shows again, and
  // does not show its final state twice.
  static void EndOpenLine();

 private:
  std::chrono::steady_clock::time_point Now() const;
  void Show();

  std::ostream* out_;
  std::string label_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point shown_{};
  bool showing_ = false;
  bool finished_ = false;
  bool shownEver_ = false;
  std::uint64_t lastShown_ = 0;
};

// A file opened for writing whose writes a progress meter counts: what a backend gives the
// program when its long writes are to be shown.
class MeteredFile final : public platform::DosFile {
 public:
  MeteredFile(std::unique_ptr<platform::DosFile> file, std::ostream* out, std::string label,
              std::uint64_t total = 0, ProgressMeter::Clock clock = {})
      : file_(std::move(file)), meter_(out, std::move(label), total, std::move(clock)) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override { return file_->Read(buffer); }
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    const std::size_t written = file_->Write(bytes);
    meter_.Advance(written);
    return written;
  }
  bool Seek(std::int64_t offset, platform::SeekOrigin origin) override {
    return file_->Seek(offset, origin);
  }
  std::int64_t Tell() override { return file_->Tell(); }
  bool Commit() override { return file_->Commit(); }
  bool Close() override {
    meter_.Finish();
    return file_->Close();
  }

 private:
  std::unique_ptr<platform::DosFile> file_;
  ProgressMeter meter_;
};

// What a copy the program announced (platform::Dos::CopyStarting) shows while it is written:
// "copying C:\UTIL\TREVLO.EXE to \TREVLO.exe", and its total. The next file created for
// writing takes it; any other shows "writing PATH" with no total.
class CopyAnnouncement {
 public:
  // `clock` for the meters it makes (the steady clock unless a test sets one).
  explicit CopyAnnouncement(ProgressMeter::Clock clock = {}) : clock_(std::move(clock)) {}

  void Announce(std::string_view source, std::string_view target, std::uint64_t size) {
    label_ = "copying " + std::string(source) + " to " + std::string(target);
    total_ = size;
  }
  // The meter for a file created for writing at `path`: the announced copy's, once.
  std::unique_ptr<platform::DosFile> Meter(std::unique_ptr<platform::DosFile> file,
                                           std::ostream* out, std::string_view path) {
    if (file == nullptr || out == nullptr)
      return file;
    std::string label = label_.empty() ? "writing " + std::string(path) : std::move(label_);
    const std::uint64_t total = total_;
    label_.clear();
    total_ = 0;
    return std::make_unique<MeteredFile>(std::move(file), out, std::move(label), total, clock_);
  }

 private:
  ProgressMeter::Clock clock_;
  std::string label_;
  std::uint64_t total_ = 0;
};

}  // namespace trevlo::base
