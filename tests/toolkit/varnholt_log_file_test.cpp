// varnholt's --log file on a drive that fills up: the run still shows everything on the
// screen and keeps its step, says that the log file could not be written, and ends with a
// failure status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/instance/virtual_board.h"
#include "board_program_run.h"
#include "hw/hardware_access.h"
#include "stage_check_run.h"
#include "stage_command.h"
#include "stored_stage_log.h"
#include "support/forwarding_dos.h"
#include "support/forwarding_platform.h"

namespace trevlo::toolkit {
namespace {

using ::testing::HasSubstr;

constexpr std::int64_t kT0 = 1798000000;

// A file on a drive with `room` bytes left: writes beyond it are cut short, as on a full
// drive.
class FullDriveFile : public platform::DosFile {
 public:
  FullDriveFile(std::unique_ptr<platform::DosFile> file, std::size_t& bytesLeft)
      : inner(std::move(file)), room(bytesLeft) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override { return inner->Read(buffer); }
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    const std::size_t n = std::min(bytes.size(), room);
    room -= n;
    return inner->Write(bytes.first(n));
  }
  bool Seek(std::int64_t offset, platform::SeekOrigin origin) override {
    return inner->Seek(offset, origin);
  }
  std::int64_t Tell() override { return inner->Tell(); }
  bool Commit() override { return inner->Commit(); }
  bool Close() override { return inner->Close(); }

 private:
  std::unique_ptr<platform::DosFile> inner;
  std::size_t& room;
};

// The board's DOS with a drive that takes only `room` more bytes of files opened for writing.
class FullDriveDos final : public test_support::ForwardingDos {
 public:
  FullDriveDos(platform::Dos& board, std::size_t bytesLeft)
      : ForwardingDos(board), room(bytesLeft) {}

  std::unique_ptr<platform::DosFile> Open(std::string_view path, std::string_view mode) override {
    std::unique_ptr<platform::DosFile> file = ForwardingDos::Open(path, mode);
    if (file == nullptr || mode.front() == 'r')
      return file;
    return std::make_unique<FullDriveFile>(std::move(file), room);
  }
  std::unique_ptr<platform::DosFile> CreateNew(std::string_view path) override {
    std::unique_ptr<platform::DosFile> file = ForwardingDos::CreateNew(path);
    if (file == nullptr)
      return file;
    return std::make_unique<FullDriveFile>(std::move(file), room);
  }

 private:
  std::size_t room;
};

class FullDrivePlatform final : public test_support::ForwardingPlatform {
 public:
  FullDrivePlatform(platform::Platform& board, std::size_t bytesLeft)
      : ForwardingPlatform(board), drive(board.dos(), bytesLeft) {}

  platform::Dos& dos() override { return drive; }

 private:
  FullDriveDos drive;
};

class VarnholtLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::TestOutputDir("toolkit");
    std::filesystem::create_directories(dir / "C");
    auto built = board::instance::VirtualBoard::FromToml(
        testing::MakerBoard("MODEL X1", 0, kT0, "[dos]\ndrive_c = \"C\"\n"), dir);
    ASSERT_TRUE(built) << built.error();
    board = std::move(*built);
  }

  // One step with --log RUN.TXT on a drive that takes `room` more bytes.
  int Step(const std::vector<std::string>& words, std::size_t room) {
    const base::Result<varnholt::StageCommand> command = varnholt::ParseStageCommand(words);
    EXPECT_TRUE(command) << command.error();
    FullDrivePlatform platform(*board, room);
    hw::HardwareAccess hardware(platform);
    EXPECT_TRUE(hardware.SetUpComplete());
    varnholt::RunOptions options;
    options.logFile = "RUN.TXT";
    return varnholt::RunStageCheck(platform, hardware, *command, options);
  }

  std::vector<std::uint8_t> StoredLog() { return testing::StoredStageLog(*board); }

  std::filesystem::path dir;
  std::unique_ptr<board::instance::VirtualBoard> board;
};

TEST_F(VarnholtLogFileTest, ALogFileThatCannotBeWrittenFailsTheRunButKeepsTheStep) {
  const struct {
    const char* what;
    std::size_t room;
  } cases[] = {
      {"no room at all", 0},  // fails only when the file is closed
      {"room for part of the header", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> before = StoredLog();
    const std::size_t shownBefore = board->transcript().Text().size();
    EXPECT_EQ(Step({"Enter", "Passing", "Code=1"}, c.room), varnholt::kStatusRefused);
    const std::string shown = board->transcript().Text().substr(shownBefore);
    // The screen got all of it, the failure told last.
    EXPECT_THAT(shown, HasSubstr("Model           : MODEL X1"));
    EXPECT_THAT(shown, HasSubstr("entered, expecting 1 stage\n"));
    EXPECT_THAT(shown, HasSubstr("The log file RUN.TXT could not be written (is the drive "
                                 "full?), so it lacks some of what this run showed\n"));
    // The step itself was logged.
    EXPECT_NE(StoredLog(), before);
  }

  // With room on the drive the same run succeeds and the file holds what was shown.
  EXPECT_EQ(Step({"Enter", "Passing", "Code=1"}, 1u << 20), varnholt::kStatusDone);
  const std::string file = testing::ReadWholeFile(dir / "C" / "RUN.TXT");
  EXPECT_THAT(file, HasSubstr("Passing 3 entered, expecting 1 stage\r\n"));
}

}  // namespace
}  // namespace trevlo::toolkit
