/*
 * Passes chunks from one caller to a thread per consumer, reusing a fixed set of buffers. A
 * buffer's index moves from free_ through current_ into handed_, and back once its pending count
 * reaches zero. One mutex guards this state, and one condition variable wakes the caller and the
 * threads alike.
 */
#include "pack/work_beside.h"

namespace trevlo::pack {

WorkBeside::WorkBeside(std::vector<Consume> consumers)
    : consumers_(std::move(consumers)),
      buffers_(kSlots, std::vector<std::uint8_t>(kChunk)),
      next_(consumers_.size(), 0) {
  for (std::size_t i = 0; i < kSlots; ++i)
    free_.push_back(i);
  for (std::size_t i = 0; i < consumers_.size(); ++i)
    threads_.emplace_back([this, i] { Run(i); });
}

WorkBeside::~WorkBeside() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  threads_.clear();  // joins them before the members they use go
}

std::span<std::uint8_t> WorkBeside::Slot() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !free_.empty(); });
  current_ = free_.front();
  free_.pop_front();
  return buffers_[current_];
}

void WorkBeside::Hand(std::span<const std::uint8_t> chunk) {
  {
    const std::lock_guard lock(mutex_);
    // Without consumers no thread would ever free the buffer, so it goes straight back.
    if (consumers_.empty()) {
      free_.push_back(current_);
      return;
    }
    handed_.push_back({current_, chunk, consumers_.size()});
  }
  changed_.notify_all();
}

void WorkBeside::Finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return handed_.empty(); });
}

void WorkBeside::Run(std::size_t consumer) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Chunk numbers keep counting while handed_ shrinks: next 5 with firstHanded_ 3 means index 2.
    const auto waiting = [&] { return next_[consumer] - firstHanded_ < handed_.size(); };
    changed_.wait(lock, [&] { return stopping_ || waiting(); });
    // Stopping alone does not end a thread: it first consumes what was handed.
    if (!waiting())
      return;
    const std::span<const std::uint8_t> chunk =
        handed_[static_cast<std::size_t>(next_[consumer] - firstHanded_)].bytes;
    lock.unlock();
    consumers_[consumer](chunk);
    lock.lock();
    // The index is computed afresh, since other threads may have popped older chunks while the
    // lock was released.
    --handed_[static_cast<std::size_t>(next_[consumer] - firstHanded_)].pending;
    ++next_[consumer];
    // The chunks every thread has consumed give their buffers back, oldest first.
    while (!handed_.empty() && handed_.front().pending == 0) {
      free_.push_back(handed_.front().buffer);
      handed_.pop_front();
      ++firstHanded_;
    }
    changed_.notify_all();
  }
}

}  // namespace trevlo::pack
