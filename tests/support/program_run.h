#pragma once

// Runs of the programs built beside the tests (and of any other program), as a user runs
// them from a shell, but never able to reach this machine's hardware: the child's
// environment never holds TREVLO_ALLOW_HARDWARE whatever the caller's holds, and the child
// cannot gain the rights that raw port, MSR and physical-memory access and a restart need.

#include <filesystem>
#include <string>
#include <string_view>

namespace trevlo::test_support {

// The outcome of one run: its exit status (-1 when it did not exit normally) and what it
// wrote to standard output and standard error.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The path of `program` in the build's bin folder ("trevlo-kit").
std::filesystem::path BuiltProgram(std::string_view program);

// Runs `program` with `args` (shell words: quoting and redirections apply) in `workDir`,
// standard input empty. `program` is a name in the build's bin folder, or a path when it
// holds a '/'. A run that does not end within a few minutes is killed.
ProgramRun RunProgram(std::string_view program, std::string_view args,
                      const std::filesystem::path& workDir);

}  // namespace trevlo::test_support
