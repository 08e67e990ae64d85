// The end of a run: the flash request as the firmware's store receives it, "pause", the
// warm-boot flag and the warm restart; and the run that the store refuses.
#include <gtest/gtest.h>

#include "tool_run_fixture.h"

namespace trevlo::tool::testing {
namespace {

constexpr std::uint32_t kWarmBootFlag = 0x472;

class ToolRunRequestTest : public ToolRunTest {
 protected:
  std::uint16_t WarmBootFlag() {
    return static_cast<std::uint16_t>(board().machine().memory.Read(kWarmBootFlag, 16));
  }
};

TEST_F(ToolRunRequestTest, TheWorkedExampleIsStoredAndTheBoardRestartsRightAway) {
  Put("tool.exe", ToolPackage("TOOL", 0x100));
  const ToolOutcome outcome = Run({"C:\\tool.exe", "/C", "/PEL"});
  ASSERT_TRUE(outcome.restarted) << Out();
  EXPECT_EQ(board().RestartsRequested(), 1u);
  EXPECT_EQ(WarmBootFlag(), 0x1234);
  // With /C nothing comes between the success and the restart.
  EXPECT_TRUE(transcript().Text().ends_with("Set Varible Successfully !!\n\r"));
  std::uint32_t attributes = 0;
  const Bytes expected = {0x02, 0x01, 0x80, 0x1B, 0x00, 0x01, 0x00, 0x00, 0x00,
                          0x5C, 0x00, 0x54, 0x00, 0x4F, 0x00, 0x4F, 0x00, 0x4C,
                          0x00, 0x2E, 0x00, 0x45, 0x00, 0x58, 0x00, 0x45, 0x00};
  EXPECT_EQ(StoredRequest(&attributes), expected);
  EXPECT_EQ(attributes, 7u);
}

TEST_F(ToolRunRequestTest, WithoutCThePauseTakesAKeyBeforeTheRestart) {
  Put("TOOL.EXE", ToolPackage());
  const ToolOutcome outcome = Run({"C:\\TOOL.EXE"}, "\r");
  ASSERT_TRUE(outcome.restarted) << Out();
  EXPECT_TRUE(transcript().Text().ends_with(
      "Set Varible Successfully !!\n\rPress any key to continue . . .\n"));
  EXPECT_EQ(board().keyboard().pending(), 0u);
  EXPECT_EQ(board().RestartsRequested(), 1u);
}

// A caller that records what the machine was asked to flash is told the stored request once
// it is stored, before the "pause" and the restart; a dry run tells the request it would
// store; a failed write tells nothing.
TEST_F(ToolRunRequestTest, TheStoredRequestIsToldBeforeThePauseAndTheRestart) {
  Put("TOOL.EXE", ToolPackage());
  std::vector<Bytes> told;
  bool pausedOrRestarted = false;
  ToolRunMode mode;
  mode.requestStored = [&](std::span<const std::uint8_t> request) {
    told.emplace_back(request.begin(), request.end());
    pausedOrRestarted = board().RestartsRequested() != 0 ||
                        transcript().Text().find("Press any key") != std::string::npos;
  };
  ASSERT_TRUE(Run({"C:\\TOOL.EXE"}, "\r", mode).restarted) << Out();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], StoredRequest());
  EXPECT_FALSE(pausedOrRestarted);

  told.clear();
  mode.dryRun = true;
  ASSERT_EQ(Run({"C:\\TOOL.EXE", "/ME"}, "", mode).exitStatus, 0) << Out();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].at(1), 0x04);  // /ME in the request it would store

  told.clear();
  TestBoardSettings spec;
  spec.smmHandler = false;
  MakeBoard(spec);
  mode.dryRun = false;
  EXPECT_EQ(Run({"C:\\TOOL.EXE", "/C"}, "", mode).exitStatus, 1);
  EXPECT_TRUE(told.empty());
}

TEST_F(ToolRunRequestTest, AFailedVariableWriteLeavesTheMachineRunning) {
  TestBoardSettings spec;
  spec.smmHandler = false;  // the SMI reaches no handler: the call block comes back untouched
  MakeBoard(spec);
  Put("UTIL/TOOL.EXE", ToolPackage());
  const ToolOutcome outcome = Run({"C:\\UTIL\\TOOL.EXE"}, "\r");
  EXPECT_FALSE(outcome.restarted);
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_TRUE(transcript().Text().ends_with(
      "Program is copying file, please wait...\nSet Varible Fail !!\n\r"));
  EXPECT_EQ(board().keyboard().pending(), 1u);  // no pause
  EXPECT_EQ(board().RestartsRequested(), 0u);
  EXPECT_NE(WarmBootFlag(), 0x1234);
}

}  // namespace
}  // namespace trevlo::tool::testing
