#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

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
  ~ProgressMeter() { Finish(); }

  void SetTotal(std::uint64_t total) { total_ = total; }
  void Advance(std::uint64_t bytes);
  // Shows the final state if anything was shown, and ends the line.
  void Finish();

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
};

}  // namespace trevlo::base
