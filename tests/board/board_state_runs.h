#pragma once

// Board instances for the cases that run the programs on one board the way users do, several at
// once or killed part-way: a maker's board with an SMI variable service and a running identity
// record, made by trevlo-board new, and flash packages for it made by trevlo-pack.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/instance/atomic_file.h"
#include "firmware_fixture.h"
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

inline std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// The board file: firmware L1.00 of the model "TR-B450 PRO", accepting 1.00 and above.
inline std::string StateBoardToml() {
  return FirmwareBoardToml(
      "address = 0xF0000\nmodel = \"TR-B450 PRO\"\nphase = \"L\"\nmajor = 1\nminor = 0\n"
      "revision = \"0\"\nyear = 2026\nmonth = 1\nday = 15\ntag = \"TEST\"\nmin_major = 1\n"
      "min_minor = 0\n",
      "[acpi]\n");
}

// Makes the instance `work`/`name` with trevlo-board new from StateBoardToml.
inline std::filesystem::path NewStateBoard(const std::filesystem::path& work,
                                           const std::string& name = "board") {
  WriteText(work / "board-file.toml", StateBoardToml());
  const test_support::ProgramRun run = test_support::RunProgram(
      "trevlo-board", "new " + Quoted(work / name) + " --from " + Quoted(work / "board-file.toml"),
      work);
  EXPECT_EQ(run.status, 0) << run.err;
  return work / name;
}

// A flash package of version `version` for the board ("L1.05"), as trevlo-pack builds it from
// a 1 KiB MZ program, written to `work`/`file`.
inline void BuildStatePackage(const std::filesystem::path& work, const std::string& version,
                              const std::string& file) {
  std::string stub(1024, '\x90');
  stub[0] = 'M', stub[1] = 'Z', stub[2] = stub[3] = stub[5] = 0, stub[4] = 2;  // two full pages
  WriteText(work / "stub.exe", stub);
  const test_support::ProgramRun image =
      test_support::RunProgram("trevlo-pack",
                               "image --model 'TR-B450 PRO' --version " + version +
                                   " --date 2026/12/01 --min 1.00 -o image.bin",
                               work);
  ASSERT_EQ(image.status, 0) << image.err;
  const test_support::ProgramRun build = test_support::RunProgram(
      "trevlo-pack", "build --tool stub.exe --image image.bin --base-name TREVLOFL -o " + file,
      work);
  ASSERT_EQ(build.status, 0) << build.err;
}

}  // namespace trevlo::board::testing
