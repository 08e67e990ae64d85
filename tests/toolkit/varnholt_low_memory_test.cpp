// varnholt on a board whose low memory runs short, or whose firmware will not hand a stored
// log over: a stored log it cannot read is left as it is, and the step is refused instead of
// starting over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/instance/virtual_board.h"
#include "board_program_run.h"
#include "firmware/variable_service.h"
#include "formats/little_endian.h"
#include "formats/variable_call_block.h"
#include "hw/hardware_access.h"
#include "stage_check_run.h"
#include "stage_command.h"
#include "stored_stage_log.h"
#include "support/forwarding_platform.h"
#include "toolkit/stagelog/log_variable.h"

namespace trevlo::toolkit {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using toolkit::stagelog::LogVariable;

constexpr std::int64_t kT0 = 1798000000;

// The board's processor, except that a variable read the SMI handler answered with success
// is turned into a failure (EFI_DEVICE_ERROR) once the handler has written the value's size
// into the call block: a firmware that finds the variable and then fails to hand it over.
class WithholdingProcessor : public platform::Processor {
 public:
  WithholdingProcessor(platform::Processor& board, platform::PhysicalMemory& boardMemory)
      : inner(board), memory(boardMemory) {}

  bool RealMode() const override { return inner.RealMode(); }
  bool DisableInterrupts() override { return inner.DisableInterrupts(); }
  void RestoreInterrupts(bool enabled) override { inner.RestoreInterrupts(enabled); }
  void EnterFlatMode(std::span<const std::uint8_t> gdtRegister, std::span<const std::uint8_t> table,
                     std::uint16_t selector) override {
    inner.EnterFlatMode(gdtRegister, table, selector);
  }
  bool ReadMsr(platform::CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi) override {
    return inner.ReadMsr(regs, esi, edi);
  }
  bool WriteMsr(const platform::CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi) override {
    return inner.WriteMsr(regs, esi, edi);
  }
  void Cpuid(platform::CpuRegisters& regs) override { inner.Cpuid(regs); }
  void TriggerSmi(const platform::SmiTrigger& trigger) override {
    inner.TriggerSmi(trigger);
    const bool read = (trigger.eax & 0xFFFF) == formats::VariableCallBlock::kGetVariable;
    if (read && memory.Read32(trigger.esi) == 0)
      memory.Write32(trigger.esi, 0x0700);
  }

 private:
  platform::Processor& inner;
  platform::PhysicalMemory& memory;
};

class WithholdingPlatform final : public test_support::ForwardingPlatform {
 public:
  explicit WithholdingPlatform(platform::Platform& board)
      : ForwardingPlatform(board), cpu(board.processor(), board.memory()) {}

  platform::Processor& processor() override { return cpu; }

 private:
  WithholdingProcessor cpu;
};

class VarnholtLowMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path dir = testing::TestOutputDir("toolkit");
    std::filesystem::create_directories(dir / "C");
    auto built =
        board::instance::VirtualBoard::FromToml(testing::MakerBoard("MODEL X1", 0, kT0), dir);
    ASSERT_TRUE(built) << built.error();
    board = std::move(*built);
  }

  int Step(const std::vector<std::string>& words, bool newLog = false) {
    return StepOn(*board, words, newLog);
  }
  int StepOn(platform::Platform& platform, const std::vector<std::string>& words,
             bool newLog = false) {
    const base::Result<varnholt::StageCommand> command = varnholt::ParseStageCommand(words);
    EXPECT_TRUE(command) << command.error();
    hw::HardwareAccess hardware(platform);
    EXPECT_TRUE(hardware.SetUpComplete());
    varnholt::RunOptions options;
    options.newLog = newLog;
    return varnholt::RunStageCheck(platform, hardware, *command, options);
  }
  void StoreLog(const std::vector<std::uint8_t>& value) {
    hw::HardwareAccess hardware(*board);
    firmware::VariableService variables(hardware, *board);
    ASSERT_TRUE(variables.SetVariable(LogVariable::kName, LogVariable::kVendorGuid,
                                      &LogVariable::kAttributes,
                                      static_cast<std::uint32_t>(value.size()), value));
  }

  // The variable's value as the firmware keeps it.
  std::vector<std::uint8_t> StoredLog() { return testing::StoredStageLog(*board); }

  // Takes all of the board's low memory but `left` bytes, so that the call block and the
  // name still fit and the log's data buffer does not.
  std::unique_ptr<platform::LowBuffer> Exhaust(std::uint32_t left) {
    return board->boardLowMemory().Allocate(board::seam::BoardLowMemory::kEnd -
                                            board::seam::BoardLowMemory::kBase - left);
  }

  std::unique_ptr<board::instance::VirtualBoard> board;
};

TEST_F(VarnholtLowMemoryTest, AStoredLogThatCannotBeReadIsNeitherReplacedNorLost) {
  ASSERT_EQ(Step({"Enter", "Passing", "Code=2"}), varnholt::kStatusDone);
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
    EXPECT_EQ(Step(c.words), varnholt::kStatusRefused);
    const std::string shown = board->transcript().Text().substr(before);
    EXPECT_THAT(shown, HasSubstr("could not be read, so it is left as it is; --new-log"));
    EXPECT_THAT(shown, Not(HasSubstr("Report written")));
    hog.reset();
    EXPECT_EQ(StoredLog(), stored);
  }

  // With the memory back, the log goes on where it was.
  ASSERT_EQ(Step({"Enter", "Stage"}), varnholt::kStatusDone);
  EXPECT_NE(StoredLog(), stored);
  // --new-log replaces it without reading it, even while the read could not be made.
  auto hog = Exhaust(1024);
  const std::size_t before = board->transcript().Text().size();
  EXPECT_EQ(Step({"Enter", "Passing", "Code=1"}, true), varnholt::kStatusDone);
  EXPECT_THAT(board->transcript().Text().substr(before), Not(HasSubstr("could not be read")));
}

// A handler that writes the value's size and then answers failure has found the variable: the
// value is kept and the user told its size, whatever that size (a full log's at most).
TEST_F(VarnholtLowMemoryTest, AStoredLogTheFirmwareWithholdsIsNeitherReplacedNorLost) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> value;
    const char* says;
  } kCases[] = {
      {"one byte", {0x10}, "holds 1 byte, but the firmware answered its read with a failure"},
      {"two bytes", {0x00, 0x00}, "holds 2 bytes, but the firmware answered its read"},
      {"an initial log", std::vector<std::uint8_t>(30, 0), "holds 30 bytes, but the firmware"},
  };
  WithholdingPlatform withholding(*board);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    StoreLog(c.value);
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"Enter", "Passing", "Code=1"}, {"Report"}}) {
      const std::size_t before = board->transcript().Text().size();
      EXPECT_EQ(StepOn(withholding, words), varnholt::kStatusRefused);
      const std::string shown = board->transcript().Text().substr(before);
      EXPECT_THAT(shown, HasSubstr(c.says));
      EXPECT_THAT(shown, HasSubstr("so it is left as it is; --new-log replaces it"));
      EXPECT_THAT(shown, Not(HasSubstr("entered")));
      EXPECT_EQ(StoredLog(), c.value);
    }
  }
  // --new-log does not read it, and replaces it.
  EXPECT_EQ(StepOn(withholding, {"Enter", "Passing", "Code=1"}, true), varnholt::kStatusDone);
  EXPECT_EQ(StoredLog().size(), 30u);
}

TEST_F(VarnholtLowMemoryTest, WithoutAStoredLogTheFirstRunStartsOne) {
  EXPECT_TRUE(StoredLog().empty());
  EXPECT_EQ(Step({"Enter", "Passing", "Code=1"}), varnholt::kStatusDone);
  EXPECT_FALSE(StoredLog().empty());
}

}  // namespace
}  // namespace trevlo::toolkit
