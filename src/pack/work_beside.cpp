#include "pack/work_beside.h"

namespace trevlo::pack {

WorkBeside::WorkBeside(std::function<void(std::span<const std::uint8_t>)> consume)
    : consume_(std::move(consume)), buffers_(kSlots, std::vector<std::uint8_t>(kChunk)) {
  for (std::size_t i = 0; i < kSlots; ++i)
    free_.push_back(i);
  thread_ = std::jthread([this] { Run(); });
}

WorkBeside::~WorkBeside() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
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
    handed_.emplace_back(current_, chunk);
    ++busy_;
  }
  changed_.notify_all();
}

void WorkBeside::Finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return busy_ == 0; });
}

void WorkBeside::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !handed_.empty(); });
    if (handed_.empty())
      return;
    const auto [buffer, chunk] = handed_.front();
    handed_.pop_front();
    lock.unlock();
    consume_(chunk);
    lock.lock();
    free_.push_back(buffer);
    --busy_;
    changed_.notify_all();
  }
}

}  // namespace trevlo::pack
