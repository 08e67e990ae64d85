#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace trevlo::pack {

// A second thread that takes the chunks of one pass over a file and gives each to `consume`
// (a second digest of the same bytes, or the digest beside their write), while the caller
// reads the next ones and does its own work on them. The chunks go through a few buffers of
// the thread's, so that it may fall behind a little without holding the caller up:
//
//   WorkBeside beside(consume);
//   std::span<std::uint8_t> chunk = beside.Slot();   // a free buffer of kChunk bytes
//   ... read into chunk, do the caller's own work on it ...
//   beside.Hand(chunk.first(n));                      // now the thread's until consumed
//   beside.Finish();                                  // every chunk handed is consumed
class WorkBeside {
 public:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  static constexpr std::size_t kSlots = 4;

  explicit WorkBeside(std::function<void(std::span<const std::uint8_t>)> consume);
  ~WorkBeside();
  WorkBeside(const WorkBeside&) = delete;
  WorkBeside& operator=(const WorkBeside&) = delete;

  // A buffer no handed chunk uses, once the thread has freed one.
  std::span<std::uint8_t> Slot();
  // Gives the thread `chunk`, which lies in the buffer the last Slot() gave (all or part of it);
  // the buffer is the thread's until it has consumed the chunk.
  void Hand(std::span<const std::uint8_t> chunk);
  // Waits until every chunk handed has been consumed.
  void Finish();

 private:
  void Run();

  std::function<void(std::span<const std::uint8_t>)> consume_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::size_t, std::span<const std::uint8_t>>> handed_;  // buffer, bytes
  std::deque<std::size_t> free_;
  std::size_t current_ = 0;
  std::size_t busy_ = 0;  // chunks handed and not yet consumed
  bool stopping_ = false;
  std::jthread thread_;
};

}  // namespace trevlo::pack
