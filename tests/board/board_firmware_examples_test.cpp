// The bundled example boards, made and shown by trevlo-board as a user makes and shows them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "board/instance/board_instance.h"
#include "firmware_fixture.h"
#include "support/program_run.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;

// Makes board instances from the example board files and checks that the firmware on them can be
// read, first in this process and then by running the built trevlo-board program. The first test
// creates and opens an instance for each file in its table and reads the identity as the system
// would. The BoardToolOnExample cases call New to make board/ in the test's folder, and then
// BoardTool, which hands back the exit status and the output to compare as text or parse as JSON.
const fs::path kExamples = fs::path(TREVLO_SOURCE_DIR) / "examples" / "boards";
const fs::path kBoardTool = fs::path(TREVLO_BINARY_DIR) / "bin" / "trevlo-board";

TEST(BoardFirmwareExamples, EveryExampleIsAMakersBoardWithRunningFirmware) {
  // The files are listed by hand, so a new example is covered here once it has a row with its
  // model and version.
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
    const base::Status made =
        instance::CreateBoardInstance(dir.path() / "board", kExamples / e.file);
    ASSERT_TRUE(made) << made.error();
    auto opened = instance::VirtualBoard::Open(dir.path() / "board");
    ASSERT_TRUE(opened) << opened.error();
    auto& board = *opened;
    testing::SystemOn system(*board);
    const auto identity = system.Identity();
    EXPECT_TRUE(identity.boardMatches) << e.file;
    // Fatal, since the names below mean nothing without a record.
    ASSERT_TRUE(identity.recordFound) << e.file;
    EXPECT_EQ(identity.modelName.View(), e.model);
    EXPECT_EQ(identity.versionText.View(), e.version);
    EXPECT_EQ(firmware::VariableService::ReadSmiCommandPort(system.hardware), 0xB2) << e.file;
  }
}

// An example board that trevlo-board makes and shows, in a test folder of its own; the cases
// are skipped where trevlo-board is not built.
class BoardToolOnExample : public ::testing::Test {
 protected:
  // A skip in SetUp makes gtest leave out the test's body, so New is not reached without the
  // program.
  void SetUp() override {
    if (!fs::exists(kBoardTool))
      GTEST_SKIP() << kBoardTool << " is not built";
  }

  // Runs trevlo-board with `arguments` in the test folder; its exit status and standard output.
  std::pair<int, std::string> BoardTool(const std::string& arguments) {
    // The arguments travel as one command-line string in which callers also put a redirection, so
    // paths in it must hold no spaces.
    const test_support::ProgramRun run =
        test_support::RunProgram(kBoardTool.string(), arguments, dir_.path());
    return {run.status, run.out};
  }
  // Makes board/ from the example `file` with trevlo-board new.
  void New(const std::string& file) {
    // A fatal failure here returns from New alone; callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(BoardTool("new " + board_.string() + " --from " + (kExamples / file).string()).first,
              0);
  }

  // Must stay ahead of board_, whose initializer uses it.
  testing::TempDir dir_;
  const fs::path board_ = dir_.path() / "board";
};

TEST_F(BoardToolOnExample, InfoAndVarsShowTheFirmware) {
  ASSERT_NO_FATAL_FAILURE(New("profiles-slots.toml"));

  const auto [infoStatus, info] = BoardTool("info " + board_.string());
  EXPECT_EQ(infoStatus, 0);
  // The leading line break pins "model:" to the start of a line, and the three facts must follow
  // one another directly.
  EXPECT_NE(info.find("\nmodel: PROFILE BOARD S2\nversion: L2.10\ndate: 2026/02/14\n"),
            std::string::npos)
      << info;

  const auto [varsStatus, vars] = BoardTool("vars " + board_.string());
  EXPECT_EQ(varsStatus, 0);
  // The 287 bytes are 113 of data (1 + 40 + 16 + 40 + 16) and 174 of names: 82 characters and 5
  // terminators at two bytes each.
  EXPECT_EQ(vars,
            "PEL_USER_DEF_VER {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9} 0x00000007 NV+BS+RT 1 byte\n"
            "PEL_USER_DEF_NAME00 {8F132913-6907-4192-A227-6CBCD7A50E6C} 0x00000007 NV+BS+RT 40 "
            "bytes\n"
            "PEL_USER_DEF00 {8F132913-6907-4192-A227-6CBCD7A50E6C} 0x00000007 NV+BS+RT 16 bytes\n"
            "PEL_USER_DEF_NAME01 {8F132913-6907-4192-A227-6CBCD7A50E6C} 0x00000007 NV+BS+RT 40 "
            "bytes\n"
            "PEL_USER_DEF01 {8F132913-6907-4192-A227-6CBCD7A50E6C} 0x00000007 NV+BS+RT 16 bytes\n"
            "5 variable(s), 287 of 65536 bytes used\n");

  EXPECT_EQ(BoardTool("vars " + (dir_.path() / "none").string() + " 2>/dev/null").first, 1);
}

// --json: one object with the same facts, numbers as numbers, the repeated facts as arrays;
// a failure is {"error":...} on standard output with the same status.
TEST_F(BoardToolOnExample, InfoAndVarsAsJson) {
  ASSERT_NO_FATAL_FAILURE(New("example.toml"));

  const auto [infoStatus, infoText] = BoardTool("info --json " + board_.string());
  ASSERT_EQ(infoStatus, 0);
  const auto info = nlohmann::json::parse(infoText);
  // `info` is const, so looking up a key that is absent is not allowed: nlohmann adds a null entry
  // just for objects that can change.
  EXPECT_EQ(info["model"], "EXAMPLE AM3 BOARD");
  EXPECT_EQ(info["ram"]["mib"], 512);
  EXPECT_EQ(info["pci_window"]["first"], 0xE0000000u);
  EXPECT_EQ(info["identity_record"], 0xF0000);
  EXPECT_EQ(info["smm_handler"]["port"], 0xB2);
  ASSERT_TRUE(info["pci"].is_array());
  EXPECT_EQ(info["pci"][0]["function"], "00:00.0");
  EXPECT_EQ(info["pci"][0]["vendor"], 0x1022);
  EXPECT_EQ(info["pci"][0]["class_name"], "Host bridge");
  EXPECT_TRUE(info["msr"].is_array());
  EXPECT_EQ(info["cmos_extended_bank"]["index_port"], 0x72);

  const auto [varsStatus, varsText] = BoardTool("vars --json " + board_.string());
  ASSERT_EQ(varsStatus, 0);
  const auto vars = nlohmann::json::parse(varsText);
  EXPECT_EQ(vars["count"], 0);
  EXPECT_EQ(vars["capacity"], 65536);
  // With no variables the list is still there, as an empty array.
  EXPECT_TRUE(vars["variables"].is_array());

  const auto [failStatus, failText] =
      BoardTool("info --json " + (dir_.path() / "none").string() + " 2>/dev/null");
  EXPECT_EQ(failStatus, 1);
  // Standard error is discarded, so the object parsed here came from standard output.
  EXPECT_TRUE(nlohmann::json::parse(failText).contains("error")) << failText;
}

}  // namespace
}  // namespace trevlo::board
