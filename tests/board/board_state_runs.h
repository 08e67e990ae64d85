#pragma once

// Board instances for the cases that run the programs on one board the way users do, several at
// once or killed part-way: a maker's board with an SMI variable service and a running identity
// record, made by trevlo-board new, and flash packages for it made by trevlo-pack.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/atomic_file.h"
#include "firmware_fixture.h"
#include "support/packed_package.h"
#include "support/program_run.h"

namespace trevlo::board::testing {

inline constexpr const char* kStateGuid = "{8F132913-6907-4192-A227-6CBCD7A50E6C}";

// A folder under the build tree for the running test, emptied first.
inline std::filesystem::path StateTestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::path(TREVLO_BINARY_DIR) / "test-output" /
                                    "board-state" / info->test_suite_name() / info->name();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

using test_support::Quoted;

// The board file: firmware L1.00 of the model "TR-B450 PRO", accepting 1.00 and above, with
// `extra` (tables of its own, "[flash]\n...") behind.
inline std::string StateBoardToml(const std::string& extra = "") {
  return FirmwareBoardToml(
      "address = 0xF0000\nmodel = \"TR-B450 PRO\"\nphase = \"L\"\nmajor = 1\nminor = 0\n"
      "revision = \"0\"\nyear = 2026\nmonth = 1\nday = 15\ntag = \"TEST\"\nmin_major = 1\n"
      "min_minor = 0\n",
      "[acpi]\n" + extra);
}

// Makes the instance `work`/`name` with trevlo-board new from StateBoardToml(extra).
inline std::filesystem::path NewStateBoard(const std::filesystem::path& work,
                                           const std::string& name = "board",
                                           const std::string& extra = "") {
  WriteText(work / "board-file.toml", StateBoardToml(extra));
  const test_support::ProgramRun run = test_support::RunProgram(
      "trevlo-board", "new " + Quoted(work / name) + " --from " + Quoted(work / "board-file.toml"),
      work);
  EXPECT_EQ(run.status, 0) << run.err;
  return work / name;
}

// A flash package of version `version` for the board ("L1.05"), as trevlo-pack builds it in
// `work` from a 1 KiB MZ program, put on the instance `board` as C:\UTIL\`name`.
// `buildOptions` go to trevlo-pack build ("--sign KEY --cert CERT").
inline void PutStatePackage(const std::filesystem::path& work, const std::filesystem::path& board,
                            const std::string& version, const std::string& name,
                            const std::string& buildOptions = "") {
  std::filesystem::create_directories(board / "C" / "UTIL");
  ASSERT_EQ(
      test_support::PackWithTrevloPack(work, "TR-B450 PRO", version,
                                       (board / "C" / "UTIL" / name).string(), "", buildOptions),
      "");
}

// trevlo-kit's arguments (after --board) that write `value` to CMOS register `reg`.
inline std::string CmosWriteArgs(unsigned reg, unsigned value) {
  char args[48];
  std::snprintf(args, sizeof args, "cmos write 0x%02X 0x%02X", reg, value);
  return args;
}

}  // namespace trevlo::board::testing
