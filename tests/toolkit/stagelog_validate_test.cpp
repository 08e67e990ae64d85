#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/stagelog/stage_log.h"
#include "toolkit_fakes.h"

namespace trevlo::toolkit::stagelog {
namespace {

using ::testing::HasSubstr;

// A log read back from storage is untrusted: one whose counts do not fit its bytes or its
// limits is refused by everything, and left as it is.
class StageLogValidateTest : public ::testing::Test {
 protected:
  // One passing: stage 1 with two patches and their events (passed), stage 2 running with
  // one event.
  void SetUp() override {
    ASSERT_EQ(log.InitLog(), StageLog::kOk);
    ASSERT_EQ(log.EnterPassing(2, 0), StageLog::kOk);
    ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
    ASSERT_EQ(log.AddEvent(1, 0), StageLog::kOk);
    ASSERT_EQ(log.EnterPatch(0), StageLog::kOk);
    ASSERT_EQ(log.AddEvent(2, 0), StageLog::kOk);
    ASSERT_EQ(log.AddEvent(3, 0), StageLog::kOk);
    ASSERT_EQ(log.ExitStage(0, 1), StageLog::kOk);
    ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
    ASSERT_EQ(log.AddEvent(4, 0), StageLog::kOk);
    ASSERT_EQ(log.Validate(), "");
    passing = log.FindPassing(1);
    patch12 = log.FindPatch(1, 1, 2);
  }

  // Every operation refuses the buffer and leaves it alone.
  void ExpectRefusedByAll() {
    const std::vector<std::uint8_t> before = buffer;
    EXPECT_EQ(log.LogSize(), StageLog::kInvalidBuffer);
    EXPECT_EQ(log.FindPassing(1), StageLog::kNoRecord);
    EXPECT_EQ(log.FindEvent(1, 1, 1, 1), StageLog::kNoRecord);
    const std::vector<std::function<int()>> operations = {
        [&] { return log.EnterPassing(1, 0); }, [&] { return log.ExitPassing(); },
        [&] { return log.EnterStage(0); },      [&] { return log.ExitStage(0, 2); },
        [&] { return log.EnterPatch(0); },      [&] { return log.AddEvent(1, 0); },
        [&] { return log.EnterStage(1); },      [&] { return log.AddEvent(1, 1); },
    };
    for (std::size_t n = 0; n < operations.size(); ++n) {
      EXPECT_EQ(operations[n](), StageLog::kInvalidBuffer) << "operation " << n;
      EXPECT_EQ(buffer, before) << "operation " << n;
    }
    testing::FakeDos dos;
    EXPECT_EQ(log.WriteReport(dos, "Varnholt.log"), StageLog::kInvalidBuffer);
    EXPECT_TRUE(dos.files.empty());
    EXPECT_TRUE(dos.openModes.empty());
  }

  std::vector<std::uint8_t> buffer;
  testing::FakeClock clock;
  StageLog log{buffer, clock};
  std::size_t passing = 0;
  std::size_t patch12 = 0;
};

struct Corruption {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&, std::size_t passing, std::size_t patch12)> apply;
  const char* reason;
};

TEST_F(StageLogValidateTest, CorruptedBuffersAreRefused) {
  using Bytes = std::vector<std::uint8_t>;
  const std::vector<Corruption> corruptions = {
      {"more passings than kept", [](Bytes& b, auto, auto) { b[0] = 0x55; },
       "the log holds 5 passings, more than 4"},
      {"current passing past the count", [](Bytes& b, auto, auto) { b[0] = 0x12; },
       "current passing 2 is past its 1 passings"},
      {"passing count past the end", [](Bytes& b, auto, auto) { b[0] = 0x22; },
       "passing 2 at offset"},
      {"current passing not the last", [](Bytes& b, auto, auto) { b[0] = 0x21; },
       "current passing 1 is not its last of 2"},
      {"several passings, none current", [](Bytes& b, auto, auto) { b[0] = 0x20; },
       "no current passing, yet 2 passings"},
      {"more stages than kept", [](Bytes& b, std::size_t p, auto) { b[p + 1] = 0x99; },
       "passing 1 at offset 1 holds 9 stages, more than 8"},
      {"stage count past the end", [](Bytes& b, std::size_t p, auto) { b[p + 1] = 0x33; },
       "runs past the end"},
      {"more events than kept", [](Bytes& b, auto, std::size_t k) { b[k + 1] = 5; },
       "patch 2 at offset"},
      {"current event past the count", [](Bytes& b, auto, std::size_t k) { b[k] = 0x32; },
       "current event 3 is past its 2 events"},
      {"event count past the end", [](Bytes& b, auto, std::size_t k) { b[k + 1] = 0xFF; },
       "holds 255 events, more than 4"},
      {"truncated", [](Bytes& b, auto, auto) { b.resize(b.size() - 3); }, "event 1 at offset"},
      {"header only, but a passing counted", [](Bytes& b, auto, auto) { b.resize(1); },
       "passing 1 at offset 1 runs past the end of the 1-byte buffer"},
  };
  const Bytes good = buffer;
  for (const Corruption& c : corruptions) {
    SCOPED_TRACE(c.name);
    buffer = good;
    c.apply(buffer, passing, patch12);
    EXPECT_THAT(log.Validate(), HasSubstr(c.reason));
    ExpectRefusedByAll();
  }
}

// The log is checked again after each change: one that would leave counts reaching into
// leftover bytes is refused, and the buffer kept.
TEST_F(StageLogValidateTest, ChangeThatWouldNotHoldTogetherIsRefused) {
  // A skeleton passing whose stage count is 0, with a stale stage record behind it that
  // counts three patches.
  buffer.assign(30, 0);
  buffer[0] = 0x10;
  buffer[5] = 0x30;
  ASSERT_EQ(log.Validate(), "");
  const std::vector<std::uint8_t> before = buffer;
  EXPECT_EQ(log.EnterPassing(1, 0), StageLog::kInvalidBuffer);
  EXPECT_EQ(buffer, before);
}

TEST_F(StageLogValidateTest, SlackBehindTheLogIsAllowed) {
  buffer.resize(buffer.size() + 100, 0xEE);
  EXPECT_EQ(log.Validate(), "");
  EXPECT_EQ(log.AddEvent(5, 0), StageLog::kOk);
}

}  // namespace
}  // namespace trevlo::toolkit::stagelog
