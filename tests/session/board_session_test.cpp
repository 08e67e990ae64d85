// The run session every program opens a board through: a fault told in the one form, a trace
// file that cannot be made refused before the run, and a state that cannot be kept reported.
#include "session/board_session.h"

#include <gtest/gtest.h>

#include <string>

#include "board/instance/board_instance.h"
#include "support/temp_dir.h"

namespace trevlo::session {
namespace {

using test_support::TempDir;

TEST(Guarded, AFaultOfTheBoardIsTheFailureInTheOneFormAndAValuePassesThrough) {
  // The `-> int` is needed: a lambda that only throws would deduce void, and the case of a
  // callable with a value would go untested.
  const auto faulted = Guarded([]() -> int { throw board::BoardFault("FS limit exceeded"); });
  ASSERT_FALSE(faulted);
  EXPECT_EQ(faulted.error(), "board error: FS limit exceeded");
  // The second argument lands between "board error" and the colon, as in "board error" + " in the
  // firmware start-up" + ": FS limit exceeded".
  const auto inStartUp = Guarded([]() -> int { throw board::BoardFault("FS limit exceeded"); },
                                 "the firmware start-up");
  ASSERT_FALSE(inStartUp);
  EXPECT_EQ(inStartUp.error(), "board error in the firmware start-up: FS limit exceeded");
  const auto fine = Guarded([] { return 7; });
  ASSERT_TRUE(fine);
  EXPECT_EQ(*fine, 7);
  // A callable that returns nothing has no value to hand on, so the result only says that no fault
  // came.
  EXPECT_TRUE(Guarded([] {}));
}

class BoardSessionTest : public ::testing::Test {
 protected:
  // The board file has to exist before the instance is made from it. A failed ASSERT here makes
  // gtest skip the test body, so no test runs on a half-made instance.
  void SetUp() override {
    const std::string boardFile = dir_.Write("board.toml", "[memory]\nram_mib = 2\n");
    std::string error;
    const base::Status made = board::instance::CreateBoardInstance(dir_.path() / "inst", boardFile);
    ASSERT_TRUE(made) << made.error();
  }
  TempDir dir_;
};

TEST_F(BoardSessionTest, OpensTracesAndEndsTheTrace) {
  base::Result<BoardSession> opened =
      BoardSession::Open(dir_.path() / "inst", board::BoardAccess::kWrite);
  ASSERT_TRUE(opened) << opened.error();
  const std::string trace = dir_.File("trace.txt");
  ASSERT_TRUE(opened->StartTrace(trace));
  // The value read is dropped, since only the access matters: port 0x61 should leave a "61" in the
  // trace. The search below asks for those digits alone, which leaves the line format open.
  opened->board().platform().ports().In8(0x61);
  EXPECT_TRUE(opened->EndTrace());
  EXPECT_NE(test_support::ReadText(trace).find("61"), std::string::npos);
  EXPECT_TRUE(opened->SaveState());
}

TEST_F(BoardSessionTest, EachFailureSaysWhatCouldNotBeDone) {
  EXPECT_FALSE(BoardSession::Open(dir_.path() / "none", board::BoardAccess::kRead));

  base::Result<BoardSession> opened =
      BoardSession::Open(dir_.path() / "inst", board::BoardAccess::kRead);
  ASSERT_TRUE(opened) << opened.error();
  // The parent folder does not exist, so creating the file fails even for root, which a folder
  // without write permission would not ensure.
  const std::string unreachable = dir_.File("no-such-folder/trace.txt");
  const base::Status traced = opened->StartTrace(unreachable);
  ASSERT_FALSE(traced);
  // `rfind(prefix, 0) == 0` means "starts with", so the wording after the prefix is not fixed.
  EXPECT_EQ(traced.error().rfind("cannot write trace file '" + unreachable + "': ", 0), 0u)
      << traced.error();

  // A board opened for reading refuses to keep a change to its state.
  opened->board().platform().ports().Out8(0x70, 0x20);
  // Port 0x70 selects the CMOS register (0x20) and port 0x71 writes its value, so the two writes
  // must stay in this order.
  opened->board().platform().ports().Out8(0x71, 0x55);
  const base::Status saved = opened->SaveState();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("cannot save the board's state: ", 0), 0u) << saved.error();
}

}  // namespace
}  // namespace trevlo::session
