#pragma once

// Board directories for the toolkit programs' end-to-end cases, and runs of the programs
// built beside the tests, as a user runs them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/program_run.h"

namespace trevlo::toolkit::testing {

using test_support::ProgramRun;
using test_support::RunProgram;

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The board file of one of the maker's boards: subsystem vendor 0x1AF4 on its host bridge,
// generated ACPI tables with the SMI command port and its handler, the running identity
// record, the clock fixed at `time` (seconds since 1970), and `extra` appended (variables
// present at power-on).
inline std::string MakerBoard(std::string_view model, int minor, std::int64_t time,
                              std::string_view extra = "") {
  std::ostringstream toml;
  toml << "[memory]\nram_mib = 16\n"
       << "[[pci.function]]\nbdf = \"00:00.0\"\nvendor = 0x1022\ndevice = 0x1450\n"
       << "class = 0x060000\nsubsystem_vendor = 0x1AF4\n"
       << "[identity]\naddress = 0xF0000\nmodel = \"" << model << "\"\nphase = \"L\"\n"
       << "major = 1\nminor = " << minor << "\nrevision = \"0\"\nyear = 2026\nmonth = 12\n"
       << "day = 1\ntag = \"TEST\"\nmin_major = 1\nmin_minor = 0\n"
       << "[acpi]\ngenerate = true\nsmi_command_port = 0xB2\n"
       << "[smm]\nhandler = true\n"
       << "[clock]\ntime = " << time << "\n"
       << extra;
  return toml.str();
}

// A [[variables.entry]] of a board file.
inline std::string VariableEntry(std::string_view name, std::string_view guid,
                                 std::string_view hex) {
  std::ostringstream toml;
  toml << "[[variables.entry]]\nname = \"" << name << "\"\nguid = \"" << guid
       << "\"\nattributes = 7\nhex = \"" << hex << "\"\n";
  return toml.str();
}

// A folder under the build tree for the running test, emptied first.
inline std::filesystem::path TestOutputDir(std::string_view area) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::path(TREVLO_BINARY_DIR) / "test-output" /
                                    std::string(area) / info->test_suite_name() / info->name();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Writes (or rewrites) a board directory's description; drive C's root is made when missing.
inline void WriteBoardDir(const std::filesystem::path& dir, const std::string& toml) {
  std::filesystem::create_directories(dir / "C");
  std::ofstream(dir / "board.toml") << toml;
}

}  // namespace trevlo::toolkit::testing
