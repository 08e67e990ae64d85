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

// The meter whose line is open on the screen; one at a time, as the program has one thread.
ProgressMeter* openLine = nullptr;

}  // namespace

ProgressMeter::~ProgressMeter() {
  Finish();
  if (openLine == this)
    openLine = nullptr;
}

void ProgressMeter::EndOpenLine() {
  ProgressMeter* meter = openLine;
  if (meter == nullptr)
    return;
  openLine = nullptr;
  if (meter->lastShown_ != meter->done_)
    meter->Show();
  *meter->out_ << '\n' << std::flush;
  meter->showing_ = false;
  meter->lastShown_ = meter->done_;
  openLine = nullptr;
}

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
  // Nothing shown, or the final state shown already when the line was ended for other text.
  if (!shownEver_ || (!showing_ && lastShown_ == done_))
    return;
  // The open line ends; it is shown again only when it does not show the final state yet.
  if (lastShown_ != done_)
    Show();
  *out_ << '\n' << std::flush;
  showing_ = false;
  if (openLine == this)
    openLine = nullptr;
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
  // Another meter's open line ends first.
  if (openLine != nullptr && openLine != this)
    EndOpenLine();
  // Carriage return and erase to the line's end: the line is rewritten in place.
  *out_ << '\r' << label_ << ": " << figures << "\x1b[K" << std::flush;
  lastShown_ = done_;
  showing_ = true;
  shownEver_ = true;
  openLine = this;
}

}  // namespace trevlo::base
