// The bundled example boards, made and shown by trevlo-board as a user makes and shows them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "board/instance/board_instance.h"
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
    ASSERT_TRUE(instance::CreateBoardInstance(dir.path() / "board", kExamples / e.file, error))
        << error;
    auto board = instance::VirtualBoard::Open(dir.path() / "board", error);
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

// --json: one object with the same facts, numbers as numbers, the repeated facts as arrays;
// a failure is {"error":...} on standard output with the same status.
TEST(BoardFirmwareExamples, InfoAndVarsAsJson) {
  if (!fs::exists(kBoardTool))
    GTEST_SKIP() << kBoardTool << " is not built";
  testing::TempDir dir;
  const fs::path board = dir.path() / "board";
  const fs::path out = dir.path() / "out.txt";
  ASSERT_EQ(
      BoardTool("new " + board.string() + " --from " + (kExamples / "example.toml").string(), out)
          .first,
      0);

  const auto [infoStatus, infoText] = BoardTool("info --json " + board.string(), out);
  ASSERT_EQ(infoStatus, 0);
  const auto info = nlohmann::json::parse(infoText);
  EXPECT_EQ(info["model"], "EXAMPLE AM3 BOARD");
  EXPECT_EQ(info["ram"]["mib"], 512);
  EXPECT_EQ(info["pci_window"]["start"], 0xE0000000u);
  EXPECT_EQ(info["identity_record"], 0xF0000);
  EXPECT_EQ(info["smm_handler"]["port"], 0xB2);
  ASSERT_TRUE(info["pci"].is_array());
  EXPECT_EQ(info["pci"][0]["address"], "00:00.0");
  EXPECT_EQ(info["pci"][0]["vendor"], 0x1022);
  EXPECT_EQ(info["pci"][0]["class_name"], "Host bridge");
  EXPECT_TRUE(info["msr"].is_array());
  EXPECT_EQ(info["cmos_extended_bank"]["index_port"], 0x72);

  const auto [varsStatus, varsText] = BoardTool("vars --json " + board.string(), out);
  ASSERT_EQ(varsStatus, 0);
  const auto vars = nlohmann::json::parse(varsText);
  EXPECT_EQ(vars["count"], 0);
  EXPECT_EQ(vars["capacity"], 65536);
  EXPECT_TRUE(vars["variables"].is_array());

  const auto [failStatus, failText] =
      BoardTool("info --json " + (dir.path() / "none").string() + " 2>/dev/null", out);
  EXPECT_EQ(failStatus, 1);
  EXPECT_TRUE(nlohmann::json::parse(failText).contains("error")) << failText;
}

}  // namespace
}  // namespace trevlo::board
