#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace trevlo::pack {

// Threads of their own that take the chunks of one pass over a file, each giving every chunk
// to its `consume` (a digest of the same bytes, or the digest beside their write), while the
// caller reads the next ones and does its own work on them. The chunks go through a few
// buffers, so that a thread may fall behind a little without holding the caller up; a buffer
// is filled again only once every thread has consumed its chunk:
//
//   WorkBeside beside({consume, ...});
//   std::span<std::uint8_t> chunk = beside.Slot();   // a free buffer of kChunk bytes
//   ... read into chunk, do the caller's own work on it ...
//   beside.Hand(chunk.first(n));                      // now the threads' until consumed
//   beside.Finish();                                  // every chunk handed is consumed
class WorkBeside {
 public:
  using Consume = std::function<void(std::span<const std::uint8_t>)>;
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  static constexpr std::size_t kSlots = 4;

  explicit WorkBeside(Consume consume) : WorkBeside(std::vector<Consume>{std::move(consume)}) {}
  // One thread for each of `consumers`.
  explicit WorkBeside(std::vector<Consume> consumers);
  ~WorkBeside();
  WorkBeside(const WorkBeside&) = delete;
  WorkBeside& operator=(const WorkBeside&) = delete;

  // A buffer no handed chunk uses, once the threads have freed one.
  std::span<std::uint8_t> Slot();
  // Gives the threads `chunk`, which lies in the buffer the last Slot() gave (all or part of
  // it); the buffer is theirs until each has consumed the chunk.
  void Hand(std::span<const std::uint8_t> chunk);
  // Waits until every chunk handed has been consumed by every thread.
  void Finish();

 private:
  struct Handed {
    std::size_t buffer;
    std::span<const std::uint8_t> bytes;
    std::size_t pending;  // threads that have not yet consumed it
  };
  void Run(std::size_t consumer);

  std::vector<Consume> consumers_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Handed> handed_;        // in order; the front is the oldest not consumed by all
  std::uint64_t firstHanded_ = 0;    // the number of the chunk at handed_'s front
  std::vector<std::uint64_t> next_;  // each thread's next chunk number
  std::deque<std::size_t> free_;
  std::size_t current_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace trevlo::pack
