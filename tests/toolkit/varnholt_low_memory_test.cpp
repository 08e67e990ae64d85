// varnholt on a board whose low memory runs short: a stored log it cannot read is left as it
// is, and the step is refused instead of starting over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/virtual_board.h"
#include "board_program_run.h"
#include "firmware/variable_service.h"
#include "hw/hardware_access.h"
#include "log_variable.h"
#include "stage_check_run.h"
#include "stage_command.h"

namespace trevlo::toolkit {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using varnholt::LogVariable;

constexpr std::int64_t T0 = 1798000000;

class VarnholtLowMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path dir = testing::TestOutputDir("toolkit");
    std::filesystem::create_directories(dir / "C");
    std::string error;
    board = board::VirtualBoard::FromToml(testing::MakerBoard("MODEL X1", 0, T0), dir, error);
    ASSERT_NE(board, nullptr) << error;
  }

  int Step(const std::vector<std::string>& words, bool newLog = false) {
    std::string error;
    const std::optional<varnholt::StageCommand> command = varnholt::ParseStageCommand(words, error);
    EXPECT_TRUE(command) << error;
    hw::HardwareAccess hardware(*board);
    EXPECT_TRUE(hardware.SetUpComplete());
    varnholt::RunOptions options;
    options.newLog = newLog;
    return varnholt::RunStageCheck(*board, hardware, *command, options);
  }

  // The variable's value as the firmware keeps it.
  std::vector<std::uint8_t> StoredLog() {
    hw::HardwareAccess hardware(*board);
    firmware::VariableService variables(hardware, *board);
    std::vector<std::uint8_t> value(LogVariable::Capacity);
    std::uint32_t size = LogVariable::Capacity;
    if (!variables.GetVariable(LogVariable::Name, LogVariable::VendorGuid, nullptr, size, value))
      return {};
    value.resize(size);
    return value;
  }

  // Takes all of the board's low memory but `left` bytes, so that the call block and the
  // name still fit and the log's data buffer does not.
  std::unique_ptr<platform::LowBuffer> Exhaust(std::uint32_t left) {
    return board->boardLowMemory().Allocate(board::BoardLowMemory::kEnd -
                                            board::BoardLowMemory::kBase - left);
  }

  std::unique_ptr<board::VirtualBoard> board;
};

TEST_F(VarnholtLowMemoryTest, AStoredLogThatCannotBeReadIsNeitherReplacedNorLost) {
  ASSERT_EQ(Step({"Enter", "Passing", "Code=2"}), varnholt::StatusDone);
  const std::vector<std::uint8_t> stored = StoredLog();
  ASSERT_FALSE(stored.empty());

  const struct {
    const char* what;
    std::vector<std::string> words;
  } kCases[] = {
      {"a step", {"Enter", "Stage"}},
      {"a report", {"Report"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto hog = Exhaust(1024);
    ASSERT_NE(hog, nullptr);
    const std::size_t before = board->transcript().Text().size();
    EXPECT_EQ(Step(c.words), varnholt::StatusRefused);
    const std::string shown = board->transcript().Text().substr(before);
    EXPECT_THAT(shown, HasSubstr("could not be read, so it is left as it is; --new-log"));
    EXPECT_THAT(shown, Not(HasSubstr("Report written")));
    hog.reset();
    EXPECT_EQ(StoredLog(), stored);
  }

  // With the memory back, the log goes on where it was.
  ASSERT_EQ(Step({"Enter", "Stage"}), varnholt::StatusDone);
  EXPECT_NE(StoredLog(), stored);
  // --new-log replaces it without reading it, even while the read could not be made.
  auto hog = Exhaust(1024);
  const std::size_t before = board->transcript().Text().size();
  EXPECT_EQ(Step({"Enter", "Passing", "Code=1"}, true), varnholt::StatusDone);
  EXPECT_THAT(board->transcript().Text().substr(before), Not(HasSubstr("could not be read")));
}

TEST_F(VarnholtLowMemoryTest, WithoutAStoredLogTheFirstRunStartsOne) {
  EXPECT_TRUE(StoredLog().empty());
  EXPECT_EQ(Step({"Enter", "Passing", "Code=1"}), varnholt::StatusDone);
  EXPECT_FALSE(StoredLog().empty());
}

}  // namespace
}  // namespace trevlo::toolkit
