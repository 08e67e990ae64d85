#pragma once

// The trevlo-kit end-to-end cases: a folder of the test's own under the build tree holding a
// board directory, and runs of trevlo-kit on it as a user runs them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "support/program_run.h"

namespace trevlo::hw::testing {

// test-output/hw/<test name>, emptied, with the board directory board/ (drive C's root made)
// described by the text the test gives.
class KitRunTest : public ::testing::Test {
 protected:
  explicit KitRunTest(std::string boardToml) : boardToml_(std::move(boardToml)) {}

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::path(TREVLO_BINARY_DIR) / "test-output" / "hw" / info->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "board" / "C");
    std::ofstream(dir / "board" / "board.toml") << boardToml_;
  }

  // Runs trevlo-kit on the board directory dir/`board` with `args` after the global options.
  test_support::ProgramRun Kit(const std::string& board, const std::string& args) {
    return test_support::RunProgram("trevlo-kit",
                                    "--board '" + (dir / board).string() + "' " + args, dir);
  }
  // The same on the test's board.
  test_support::ProgramRun Kit(const std::string& args) { return Kit("board", args); }

  std::filesystem::path dir;

 private:
  std::string boardToml_;
};

}  // namespace trevlo::hw::testing
