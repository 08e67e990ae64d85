/*
 * Drives the stage log through its operations and checks the bytes they leave in the buffer. The
 * log nests passings, stages, patches and events, and each level has to be entered before the one
 * below it can be used. The operations act on the current item; an index of 0 adds a new item,
 * while a higher one restarts at that item and drops what follows. The fixture shares one buffer
 * and one fake clock with the log, so a test sets clock.now before a call and then reads the
 * stored time back from the bytes. Refused calls must leave the buffer as it was.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/stagelog/stage_log.h"
#include "toolkit_fakes.h"

namespace trevlo::toolkit::stagelog {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The range from + count must lie within bytes; nothing here checks it.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t from,
                                std::size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// Times are stored low byte first, so the bytes 0xF4 0x01 0x00 0x00 read as 500.
std::int32_t Time32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::int32_t>(bytes[offset] | bytes[offset + 1] << 8 |
                                   bytes[offset + 2] << 16 | bytes[offset + 3] << 24);
}

class StageLogTest : public ::testing::Test {
 protected:
  // A log with a passing entered (expecting `stages` stages), as a stage check starts.
  void StartPassing(int stages) {
    // InitLog has to come first: with an empty buffer EnterPassing returns kNoBuffer.
    ASSERT_EQ(log.InitLog(), StageLog::kOk);
    ASSERT_EQ(log.EnterPassing(stages, 0), StageLog::kOk);
  }
  // Runs one stage to its end; `failed` marks it failed.
  void RunStage(int index, bool failed = false) {
    // EnterStage(0) adds the stage, so the index given to ExitStage must be the position it lands
    // on, or the exit is refused.
    ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
    ASSERT_EQ(log.ExitStage(failed ? 1 : 0, index), StageLog::kOk);
  }

  // The buffer and the clock are declared before the log because members are built in that order
  // and the log's constructor takes both.
  std::vector<std::uint8_t> buffer;
  testing::FakeClock clock;
  StageLog log{buffer, clock};
};

TEST_F(StageLogTest, InitLogHoldsOneSkeletonPassing) {
  ASSERT_EQ(log.InitLog(), StageLog::kOk);
  // The skeleton is 1 byte of log header, 3 of passing, 10 of stage, 10 of patch and 6 of event,
  // 30 in all. Each level counts one item but has none current: 0x10 is a count of 1 in the high
  // half and a current item of 0 in the low half. The patch keeps its event count in a byte of its
  // own, at offset 15.
  std::vector<std::uint8_t> expected(30, 0);
  expected[0] = 0x10;
  expected[2] = 0x10;
  expected[5] = 0x10;
  expected[15] = 0x01;
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(log.LogSize(), 30);
  // The limits are 4 passings, 8 stages, 8 patches and 4 events. A full patch takes 10 + 4 * 6 =
  // 34 bytes, a stage 10 + 8 * 34 = 282, a passing 3 + 8 * 282 = 2259, and the log 1 + 4 * 2259 =
  // 9037.
  EXPECT_EQ(log.MaxSize(), 9037);
  EXPECT_EQ(log.FindPassing(1), 1u);
  EXPECT_EQ(log.FindStage(1, 1), 4u);
  EXPECT_EQ(log.FindPatch(1, 1, 1), 14u);
  EXPECT_EQ(log.FindEvent(1, 1, 1, 1), 24u);
  log.ReleaseLog();
  EXPECT_TRUE(buffer.empty());
}

// The course of one passing, byte by byte.
TEST_F(StageLogTest, PassingStageAndEventsFillTheSkeletonThenGrow) {
  StartPassing(2);
  EXPECT_EQ(buffer.size(), 30u);
  EXPECT_EQ(buffer[0], 0x11);
  // The first byte holds result and number (running, 1), the second the stage count and current
  // stage (1, none yet), the third the stages expected.
  EXPECT_THAT(Slice(buffer, 1, 3), ElementsAre(0x11, 0x10, 0x02));

  clock.now = 100;
  ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
  // The first stage, patch and event take over the skeleton's slots, so the size stays at 30 until
  // the second event.
  EXPECT_EQ(buffer.size(), 30u);
  EXPECT_EQ(buffer[2], 0x11);
  EXPECT_THAT(Slice(buffer, 4, 10), ElementsAre(0x11, 0x11, 100, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(Slice(buffer, 14, 10), ElementsAre(0x01, 0x01, 100, 0, 0, 0, 0, 0, 0, 0));

  clock.now = 101;
  ASSERT_EQ(log.AddEvent(0x1234, 0), StageLog::kOk);
  EXPECT_EQ(buffer.size(), 30u);
  // In a patch's first byte the high half is the current event and the low half the patch number,
  // so 0x11 means event 1 of patch 1.
  EXPECT_EQ(buffer[14], 0x11);
  EXPECT_THAT(Slice(buffer, 24, 6), ElementsAre(0x34, 0x12, 101, 0, 0, 0));

  clock.now = 102;
  ASSERT_EQ(log.AddEvent(0x55, 0), StageLog::kOk);
  EXPECT_EQ(buffer.size(), 36u);
  EXPECT_EQ(log.LogSize(), 36);
  EXPECT_THAT(Slice(buffer, 14, 2), ElementsAre(0x21, 0x02));
  EXPECT_THAT(Slice(buffer, 30, 6), ElementsAre(0x55, 0x00, 102, 0, 0, 0));
}

TEST_F(StageLogTest, ExitStageEndsOnlyTheCurrentStage) {
  StartPassing(1);
  clock.now = 100;
  ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
  clock.now = 200;
  const std::vector<std::uint8_t> before = buffer;
  // Only stage 1 exists, so an exit for stage 2 is refused before any time or result is written.
  EXPECT_EQ(log.ExitStage(0, 2), StageLog::kNoStage);
  EXPECT_EQ(buffer, before);

  ASSERT_EQ(log.ExitStage(0, 1), StageLog::kOk);
  EXPECT_EQ(buffer[4] >> 4, StageLog::kResultPass);
  EXPECT_EQ(Time32(buffer, 4 + 6), 200);   // stage exit
  EXPECT_EQ(Time32(buffer, 14 + 6), 200);  // its current patch's exit
  EXPECT_EQ(log.ExitPassing(), StageLog::kOk);
  EXPECT_EQ(buffer[1] >> 4, StageLog::kResultPass);
}

TEST_F(StageLogTest, EnterStageWaitsForThePreviousStageToPass) {
  StartPassing(2);
  ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
  const std::vector<std::uint8_t> running = buffer;
  EXPECT_EQ(log.EnterStage(0), StageLog::kStageNotPassed);
  EXPECT_EQ(buffer, running);

  // A stage that has ended but failed blocks the next one just as a running stage does.
  ASSERT_EQ(log.ExitStage(1, 1), StageLog::kOk);  // failed
  EXPECT_EQ(log.EnterStage(0), StageLog::kStageNotPassed);
  // Restarting the failed stage itself needs nothing before it.
  EXPECT_EQ(log.EnterStage(1), StageLog::kOk);
  // The log holds one stage, so there is no stage 3 to restart.
  EXPECT_EQ(log.EnterStage(3), StageLog::kRestartTooFar);
}

// With eight stages the next one drops the oldest; the check still looks at stage 8, the
// one just before the new stage.
TEST_F(StageLogTest, NinthStageDropsTheOldestAndNeedsTheEighthPassed) {
  StartPassing(9);
  for (int j = 1; j <= 8; ++j)
    RunStage(j);
  const std::int16_t fullSize = log.LogSize();
  // Dropping the oldest separates position from number: the new stage sits at position 8 but
  // carries number 9. The Find methods and ExitStage take the position.
  ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
  EXPECT_EQ(buffer[2], 0x88);
  EXPECT_EQ(log.LogSize(), fullSize);
  EXPECT_EQ(buffer[log.FindStage(1, 1)] & 0x0F, 2);  // stage 2 is first now
  EXPECT_EQ(buffer[log.FindStage(1, 8)] & 0x0F, 9);

  // Stage 8 (numbered 9) is running: a tenth stage must wait although stage 7 passed.
  EXPECT_EQ(log.EnterStage(0), StageLog::kStageNotPassed);
  ASSERT_EQ(log.ExitStage(0, 8), StageLog::kOk);
  EXPECT_EQ(log.EnterStage(0), StageLog::kOk);
  EXPECT_EQ(buffer[log.FindStage(1, 8)] & 0x0F, 10);
}

TEST_F(StageLogTest, ExitPassingFailsOnMissingOrFailedStages) {
  StartPassing(2);
  RunStage(1);
  // Two stages were expected and only one was run, so the passing fails although that stage
  // passed.
  EXPECT_EQ(log.ExitPassing(), StageLog::kPassingFailed);
  EXPECT_EQ(buffer[1] >> 4, StageLog::kResultFail);

  // The failed exit leaves the passing current, so another stage can still be entered. This time
  // the count is right and the failed stage alone decides the verdict.
  RunStage(2, /*failed=*/true);
  EXPECT_EQ(log.ExitPassing(), StageLog::kPassingFailed);
  EXPECT_EQ(buffer[1] >> 4, StageLog::kResultFail);
}

TEST_F(StageLogTest, OperationsWithoutACurrentPassingAreRefused) {
  ASSERT_EQ(log.InitLog(), StageLog::kOk);
  const std::vector<std::uint8_t> initial = buffer;
  // EnterPassing is left out because it is the call that makes a passing current, and so succeeds
  // here.
  const std::vector<std::function<int()>> operations = {
      [&] { return log.ExitPassing(); },       [&] { return log.EnterStage(0); },
      [&] { return log.ExitStage(0, 1); },     [&] { return log.EnterPatch(0); },
      [&] { return log.AddEvent(0x1234, 0); },
  };
  for (std::size_t n = 0; n < operations.size(); ++n) {
    EXPECT_EQ(operations[n](), StageLog::kNoPassing) << "operation " << n;
    EXPECT_EQ(buffer, initial) << "operation " << n;
  }
}

TEST_F(StageLogTest, OperationsWithoutABufferAreRefused) {
  // The fixture's buffer is empty until InitLog fills it. LogSize returns the error code in place
  // of a size, so callers must tell the two apart.
  EXPECT_EQ(log.LogSize(), StageLog::kNoBuffer);
  EXPECT_EQ(log.FindPassing(1), StageLog::kNoRecord);
  EXPECT_EQ(log.EnterPassing(1, 0), StageLog::kNoBuffer);
  EXPECT_EQ(log.ExitPassing(), StageLog::kNoBuffer);
  EXPECT_EQ(log.EnterStage(0), StageLog::kNoBuffer);
  EXPECT_EQ(log.ExitStage(0, 1), StageLog::kNoBuffer);
  EXPECT_EQ(log.EnterPatch(0), StageLog::kNoBuffer);
  EXPECT_EQ(log.AddEvent(1, 0), StageLog::kNoBuffer);
  EXPECT_TRUE(buffer.empty());
}

TEST_F(StageLogTest, AddEventAndEnterPatchNeedACurrentStageAndPatch) {
  StartPassing(1);
  EXPECT_EQ(log.EnterPatch(0), StageLog::kNoStage);
  EXPECT_EQ(log.AddEvent(1, 0), StageLog::kNoStage);
}

TEST_F(StageLogTest, FifthPassingDropsTheOldestAndNumbersOnAfterFifteen) {
  ASSERT_EQ(log.InitLog(), StageLog::kOk);
  for (int n = 1; n <= 4; ++n)
    ASSERT_EQ(log.EnterPassing(1, 0), StageLog::kOk);
  // Unlike a stage, a new passing does not wait for the one before it to pass or even to end.
  ASSERT_EQ(log.EnterPassing(1, 0), StageLog::kOk);
  EXPECT_EQ(buffer[0], 0x44);
  EXPECT_EQ(log.LogSize(), 1 + 4 * (3 + 10));  // four passings, each with its stage slot
  EXPECT_EQ(buffer[log.FindPassing(1)] & 0x0F, 2);
  EXPECT_EQ(buffer[log.FindPassing(4)] & 0x0F, 5);

  for (int n = 6; n <= 15; ++n)
    ASSERT_EQ(log.EnterPassing(1, 0), StageLog::kOk);
  EXPECT_EQ(buffer[log.FindPassing(4)] & 0x0F, 15);
  // The number has only half a byte, so 15 is followed by 1 and 0 is never given out.
  ASSERT_EQ(log.EnterPassing(1, 0), StageLog::kOk);
  EXPECT_EQ(buffer[log.FindPassing(4)] & 0x0F, 1);
  EXPECT_EQ(buffer[log.FindPassing(3)] & 0x0F, 15);
}

TEST_F(StageLogTest, FifthEventDropsTheOldest) {
  StartPassing(1);
  ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
  for (int code = 1; code <= 4; ++code)
    ASSERT_EQ(log.AddEvent(code, 0), StageLog::kOk);
  const std::size_t size = buffer.size();
  ASSERT_EQ(log.AddEvent(5, 0), StageLog::kOk);
  EXPECT_EQ(buffer.size(), size);
  // Four events are kept and the fourth is current; the low half stays at patch number 1.
  EXPECT_THAT(Slice(buffer, 14, 2), ElementsAre(0x41, 0x04));
  // Events carry no number, so their codes show which survived: positions 1 to 4 now hold codes 2
  // to 5.
  for (int l = 1; l <= 4; ++l)
    EXPECT_EQ(buffer[log.FindEvent(1, 1, 1, l)], l + 1);
}

TEST_F(StageLogTest, EnterPatchClosesThePreviousPatchAndDropsTheOldest) {
  StartPassing(1);
  clock.now = 10;
  ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
  ASSERT_EQ(log.ExitStage(0, 1), StageLog::kOk);
  clock.now = 20;
  ASSERT_EQ(log.EnterPatch(0), StageLog::kOk);
  EXPECT_EQ(buffer[4] >> 4, StageLog::kResultRunning);  // the stage runs again
  // ExitStage had already stored 10 as this patch's exit time; entering the next patch replaces it
  // with 20.
  EXPECT_EQ(Time32(buffer, log.FindPatch(1, 1, 1) + 6), 20);
  EXPECT_EQ(Time32(buffer, log.FindPatch(1, 1, 2) + 6), 0);

  // Patches 3 to 9 make nine entries against a limit of eight, so number 1 is dropped.
  for (int k = 3; k <= 9; ++k)
    ASSERT_EQ(log.EnterPatch(0), StageLog::kOk);
  EXPECT_EQ(buffer[5], 0x88);
  EXPECT_EQ(buffer[log.FindPatch(1, 1, 1)] & 0x0F, 2);
  EXPECT_EQ(buffer[log.FindPatch(1, 1, 8)] & 0x0F, 9);
}

// A log full at every level is exactly the maximum size, and stays so.
TEST_F(StageLogTest, FullLogIsMaxSize) {
  ASSERT_EQ(log.InitLog(), StageLog::kOk);
  // The fifth passing and each fifth event go past their limits, so the log must drop old items at
  // those levels and still end at the maximum size.
  for (int i = 1; i <= 5; ++i) {
    ASSERT_EQ(log.EnterPassing(8, 0), StageLog::kOk);
    for (int j = 1; j <= 8; ++j) {
      ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
      for (int k = 1; k <= 8; ++k) {
        // EnterStage has already opened patch 1, so only patches 2 to 8 are entered here.
        if (k > 1) {
          ASSERT_EQ(log.EnterPatch(0), StageLog::kOk);
        }
        for (int l = 1; l <= 5; ++l)
          ASSERT_EQ(log.AddEvent(l, 0), StageLog::kOk);
      }
      ASSERT_EQ(log.ExitStage(0, j), StageLog::kOk);
    }
    ASSERT_EQ(log.ExitPassing(), StageLog::kOk);
  }
  EXPECT_EQ(log.LogSize(), 9037);
  EXPECT_EQ(buffer.size(), 9037u);
  EXPECT_EQ(log.Validate(), "");
}

TEST_F(StageLogTest, RestartAtAnItemCutsItAndWhatFollows) {
  StartPassing(3);
  for (int j = 1; j <= 3; ++j)
    RunStage(j);
  ASSERT_EQ(log.AddEvent(7, 0), StageLog::kOk);
  // Taken before the restart, to show that the bytes ahead of the restarted stage do not move.
  const std::size_t stage2 = log.FindStage(1, 2);

  ASSERT_EQ(log.EnterStage(2), StageLog::kOk);
  EXPECT_EQ(buffer[2], 0x22);
  EXPECT_EQ(log.FindStage(1, 2), stage2);
  EXPECT_EQ(buffer[stage2], 0x12);  // number 2, running
  // From stage 2 on, one stage, one patch and one event slot remain: 10 + 10 + 6 = 26 bytes.
  EXPECT_EQ(log.LogSize(), static_cast<std::int16_t>(stage2 + 26));

  // Events: restart at 2 of 3.
  for (int code = 1; code <= 2; ++code)
    ASSERT_EQ(log.AddEvent(code, 0), StageLog::kOk);
  ASSERT_EQ(log.AddEvent(0x30, 2), StageLog::kOk);
  const std::size_t patch = log.FindPatch(1, 2, 1);
  EXPECT_THAT(Slice(buffer, patch, 2), ElementsAre(0x21, 0x02));
  EXPECT_EQ(buffer[log.FindEvent(1, 2, 1, 2)], 0x30);
}

// A restart at item 1 leaves one item, numbered 1, where the old first one began, with
// nothing behind it; the log goes on from there as from a fresh one.
TEST_F(StageLogTest, RestartAtTheFirstPassing) {
  StartPassing(2);
  RunStage(1);
  ASSERT_EQ(log.EnterPassing(2, 0), StageLog::kOk);
  RunStage(1);
  ASSERT_EQ(log.EnterPassing(3, 1), StageLog::kOk);
  EXPECT_EQ(buffer[0], 0x11);
  EXPECT_THAT(Slice(buffer, 1, 3), ElementsAre(0x11, 0x10, 0x03));
  EXPECT_EQ(log.LogSize(), 1 + 3 + 10);  // the stage slot is cleared: no patch yet
  EXPECT_EQ(log.Validate(), "");
  RunStage(1);
  EXPECT_EQ(log.AddEvent(1, 0), StageLog::kOk);
  // EnterStage puts back the patch and the event slot, 16 bytes, which brings 14 up to 30.
  EXPECT_EQ(log.LogSize(), 30);
}

TEST_F(StageLogTest, RestartAtTheFirstStage) {
  StartPassing(2);
  RunStage(1);
  RunStage(2);
  ASSERT_EQ(log.EnterPatch(0), StageLog::kOk);
  clock.now = 500;
  ASSERT_EQ(log.EnterStage(1), StageLog::kOk);
  EXPECT_EQ(buffer[2], 0x11);
  EXPECT_THAT(Slice(buffer, 4, 3), ElementsAre(0x11, 0x11, 244));  // 500 = 0x1F4
  EXPECT_EQ(log.LogSize(), 30);
  EXPECT_EQ(log.AddEvent(1, 0), StageLog::kOk);
  EXPECT_EQ(log.Validate(), "");
}

TEST_F(StageLogTest, RestartAtTheFirstOfSeveralPatches) {
  StartPassing(1);
  clock.now = 100;
  ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
  ASSERT_EQ(log.EnterPatch(0), StageLog::kOk);
  ASSERT_EQ(log.EnterPatch(0), StageLog::kOk);
  clock.now = 300;
  // Three patches are cut to one. Only the restarted patch gets the new time 300.
  ASSERT_EQ(log.EnterPatch(1), StageLog::kOk);
  EXPECT_EQ(buffer[5], 0x11);
  EXPECT_EQ(log.LogSize(), 30);
  EXPECT_EQ(Time32(buffer, 4 + 2), 100);  // several patches: the stage keeps its time
  EXPECT_EQ(Time32(buffer, 14 + 2), 300);
}

TEST_F(StageLogTest, RestartAtTheOnlyPatchRestartsTheStageTime) {
  StartPassing(1);
  clock.now = 100;
  ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
  ASSERT_EQ(log.AddEvent(1, 0), StageLog::kOk);
  clock.now = 150;
  // With a single patch, restarting it amounts to restarting the stage, so both enter times move
  // to 150.
  ASSERT_EQ(log.EnterPatch(1), StageLog::kOk);
  EXPECT_EQ(Time32(buffer, 4 + 2), 150);
  EXPECT_EQ(Time32(buffer, 14 + 2), 150);
  EXPECT_EQ(buffer[5], 0x11);
  EXPECT_EQ(buffer[14], 0x01);  // no current event
  // The event slot is still counted, though no event is current, so the size does not shrink.
  EXPECT_EQ(log.LogSize(), 30);

  ASSERT_EQ(log.AddEvent(2, 1), StageLog::kOk);  // restart at the only event
  EXPECT_EQ(buffer[14], 0x11);
  EXPECT_EQ(buffer[24], 2);
}

// A log kept with only the bytes its walk covers (the size the report shows) loses the
// slack of the skeleton it was last given; entering into that skeleton brings it back.
TEST_F(StageLogTest, LogKeptWithoutSlackCarriesOn) {
  StartPassing(1);
  ASSERT_EQ(log.EnterPassing(1, 0), StageLog::kOk);
  // The walk covers 1 + 29 bytes and then 3 + 10 for the second passing, 43 in all; its patch and
  // event slots are cut off.
  buffer.resize(static_cast<std::size_t>(log.LogSize()));
  ASSERT_EQ(log.Validate(), "");
  ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
  EXPECT_EQ(log.AddEvent(1, 0), StageLog::kOk);
  EXPECT_EQ(log.LogSize(), 1 + 29 + 29);
}

TEST_F(StageLogTest, EmptyLogTakesAPassing) {
  // A lone zero byte is a valid log with no passings, unlike an empty buffer, which is refused.
  // EnterPassing has to grow it to make room for the slots.
  buffer = {0x00};
  ASSERT_EQ(log.EnterPassing(1, 0), StageLog::kOk);
  EXPECT_EQ(buffer[0], 0x11);
  EXPECT_EQ(log.EnterStage(0), StageLog::kOk);
  EXPECT_EQ(log.LogSize(), 30);
}

}  // namespace
}  // namespace trevlo::toolkit::stagelog
