// trevlo-pack's passes over a package hand each chunk to a second thread (a second digest of
// the same bytes): every chunk reaches it whole, in order, and a buffer is not filled again
// while the thread still reads it, however far behind the thread falls.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "pack/work_beside.h"

namespace trevlo::pack {
namespace {

TEST(WorkBeside, EveryChunkArrivesWholeAndInOrderBehindASlowConsumer) {
  constexpr std::size_t kChunks = 40;
  std::vector<std::vector<std::uint8_t>> consumed;
  {
    WorkBeside beside([&](std::span<const std::uint8_t> bytes) {
      // Slow now and then, so that the caller runs out of free buffers and must wait.
      if (consumed.size() % 7 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      consumed.emplace_back(bytes.begin(), bytes.end());
    });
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
    EXPECT_EQ(consumed.size(), kChunks);
  }
  for (std::size_t n = 0; n < kChunks; ++n) {
    const std::size_t offset = (n % 3) * 100;
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < 1000 + n * 37; ++i)
      expected.push_back(static_cast<std::uint8_t>(n + offset + i));
    EXPECT_EQ(consumed[n], expected) << "chunk " << n;
  }
}

}  // namespace
}  // namespace trevlo::pack
