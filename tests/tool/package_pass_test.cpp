// trevlo-pack's passes over a package hand each chunk to threads beside them (digests of the
// same bytes): every chunk reaches each thread whole, in order, and a buffer is not filled
// again while any thread still reads it, however far behind one falls.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "pack/work_beside.h"

namespace trevlo::pack {
namespace {

TEST(WorkBeside, EveryChunkArrivesWholeAndInOrderAtEachThreadBehindASlowOne) {
  constexpr std::size_t kChunks = 40;
  // How often each thread is slow: the second one falls behind where the first does not.
  for (const std::vector<std::size_t>& slowEvery : {std::vector<std::size_t>{7}, {5, 11}}) {
    SCOPED_TRACE(slowEvery.size());
    std::vector<std::vector<std::vector<std::uint8_t>>> consumed(slowEvery.size());
    {
      std::vector<WorkBeside::Consume> consumers;
      for (std::size_t c = 0; c < slowEvery.size(); ++c) {
        consumers.push_back([&, c](std::span<const std::uint8_t> bytes) {
          // Slow now and then, so that the caller runs out of free buffers and must wait.
          if (consumed[c].size() % slowEvery[c] == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          consumed[c].emplace_back(bytes.begin(), bytes.end());
        });
      }
      WorkBeside beside(std::move(consumers));
      for (std::size_t n = 0; n < kChunks; ++n) {
        const auto slot = beside.Slot();
        ASSERT_EQ(slot.size(), WorkBeside::kChunk);
        // Chunks of differing lengths, and parts of a buffer that do not start at its front.
        const std::size_t offset = (n % 3) * 100;
        const std::size_t length = 1000 + n * 37;
        for (std::size_t i = 0; i < offset + length; ++i)
          slot[i] = static_cast<std::uint8_t>(n + i);
        beside.Hand(slot.subspan(offset, length));
      }
      beside.Finish();
      for (const auto& chunks : consumed)
        EXPECT_EQ(chunks.size(), kChunks);
    }
    for (std::size_t c = 0; c < consumed.size(); ++c) {
      for (std::size_t n = 0; n < kChunks; ++n) {
        const std::size_t offset = (n % 3) * 100;
        std::vector<std::uint8_t> expected;
        for (std::size_t i = 0; i < 1000 + n * 37; ++i)
          expected.push_back(static_cast<std::uint8_t>(n + offset + i));
        EXPECT_EQ(consumed[c][n], expected) << "thread " << c << ", chunk " << n;
      }
    }
  }
}

}  // namespace
}  // namespace trevlo::pack
