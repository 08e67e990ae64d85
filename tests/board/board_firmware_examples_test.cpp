// The bundled example boards, made and shown by trevlo-board as a user makes and shows them.
#include <gtest/gtest.h>
#include "board/board_instance.h"
#include "firmware_fixture.h"
#include "support/program_run.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(TREVLO_SOURCE_DIR) / "examples" / "boards";
const fs::path kBoardTool = fs::path(TREVLO_BINARY_DIR) / "bin" / "trevlo-board";

// Runs trevlo-board with `arguments` in the folder of `out`; its exit status and standard
// output.
std::pair<int, std::string> BoardTool(const std::string& arguments, const fs::path& out) {
  const test_support::ProgramRun run =
      test_support::RunProgram(kBoardTool.string(), arguments, out.parent_path());
  return {run.status, run.out};
}

TEST(BoardFirmwareExamples, EveryExampleIsAMakersBoardWithRunningFirmware) {
  const struct {
    const char* file;
    const char* model;
    const char* version;
  } examples[] = {
      {"example.toml", "EXAMPLE AM3 BOARD", "L1.05"},
      {"demo.toml", "TREVLO DEMO BOARD", "L1.00"},
      {"profiles-slots.toml", "PROFILE BOARD S2", "L2.10"},
      {"profiles-namelist.toml", "PROFILE BOARD N1", "L1.20"},
  };
  for (const auto& e : examples) {
    testing::TempDir dir;
    std::string error;
    ASSERT_TRUE(CreateBoardInstance(dir.path() / "board", kExamples / e.file, error)) << error;
    auto board = VirtualBoard::Open(dir.path() / "board", error);
    ASSERT_NE(board, nullptr) << error;
    testing::SystemOn system(*board);
    const auto identity = system.Identity();
    EXPECT_TRUE(identity.boardMatches) << e.file;
    ASSERT_TRUE(identity.recordFound) << e.file;
    EXPECT_EQ(identity.modelName.View(), e.model);
    EXPECT_EQ(identity.versionText.View(), e.version);
    EXPECT_EQ(firmware::VariableService::ReadSmiCommandPort(system.hardware), 0xB2) << e.file;
  }
}

TEST(BoardFirmwareExamples, InfoAndVarsShowTheFirmware) {
  if (!fs::exists(kBoardTool))
    GTEST_SKIP() << kBoardTool << " is not built";
  testing::TempDir dir;
  const fs::path board = dir.path() / "board";
  const fs::path out = dir.path() / "out.txt";
  ASSERT_EQ(
      BoardTool("new " + board.string() + " --from " + (kExamples / "profiles-slots.toml").string(),
                out)
          .first,
      0);

  const auto [infoStatus, info] = BoardTool("info " + board.string(), out);
  EXPECT_EQ(infoStatus, 0);
  EXPECT_NE(info.find("\nmodel: PROFILE BOARD S2\nversion: L2.10\ndate: 2026/02/14\n"),
            std::string::npos)
      << info;

  const auto [varsStatus, vars] = BoardTool("vars " + board.string(), out);
  EXPECT_EQ(varsStatus, 0);
  EXPECT_EQ(vars,
            "PEL_USER_DEF_VER {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9} 0x00000007 NV+BS+RT 1 byte\n"
            "PEL_USER_DEF_NAME00 {8F132913-6907-4192-A227-6CBCD7A50E6C} 0x00000007 NV+BS+RT 40 "
            "bytes\n"
            "PEL_USER_DEF00 {8F132913-6907-4192-A227-6CBCD7A50E6C} 0x00000007 NV+BS+RT 16 bytes\n"
            "PEL_USER_DEF_NAME01 {8F132913-6907-4192-A227-6CBCD7A50E6C} 0x00000007 NV+BS+RT 40 "
            "bytes\n"
            "PEL_USER_DEF01 {8F132913-6907-4192-A227-6CBCD7A50E6C} 0x00000007 NV+BS+RT 16 bytes\n"
            "5 variable(s), 287 of 65536 bytes used\n");

  EXPECT_EQ(BoardTool("vars " + (dir.path() / "none").string() + " 2>/dev/null", out).first, 1);
}

}  // namespace
}  // namespace trevlo::board
