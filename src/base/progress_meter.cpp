#include "base/progress_meter.h"

#include <cstdio>
#include <ostream>

namespace trevlo::base {
namespace {

constexpr auto kSilentFor = std::chrono::seconds(1);
constexpr auto kShowEvery = std::chrono::milliseconds(100);

double MiB(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

ProgressMeter::ProgressMeter(std::ostream* out, std::string label, std::uint64_t total, Clock clock)
    : out_(out), label_(std::move(label)), total_(total), clock_(std::move(clock)) {
  start_ = Now();
}

std::chrono::steady_clock::time_point ProgressMeter::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void ProgressMeter::Advance(std::uint64_t bytes) {
  done_ += bytes;
  if (out_ == nullptr || finished_)
    return;
  const auto now = Now();
  if (now - start_ < kSilentFor || (showing_ && now - shown_ < kShowEvery))
    return;
  shown_ = now;
  Show();
}

void ProgressMeter::Finish() {
  if (finished_)
    return;
  finished_ = true;
  if (!showing_)
    return;
  Show();
  *out_ << '\n' << std::flush;
}

void ProgressMeter::Show() {
  char figures[96];
  if (total_ != 0) {
    const std::uint64_t done = done_ < total_ ? done_ : total_;
    std::snprintf(figures, sizeof figures, "%3u%% (%.1f of %.1f MiB)",
                  static_cast<unsigned>(done * 100 / total_), MiB(done), MiB(total_));
  } else {
    std::snprintf(figures, sizeof figures, "%.1f MiB", MiB(done_));
  }
  // Carriage return and erase to the line's end: the line is rewritten in place.
  *out_ << '\r' << label_ << ": " << figures << "\x1b[K" << std::flush;
  showing_ = true;
}

}  // namespace trevlo::base
