#pragma once

// Runs of the programs built beside the tests (and of any other program), as a user runs
// them from a shell, but never able to reach this machine's hardware: the child's
// environment never holds TREVLO_ALLOW_HARDWARE whatever the caller's holds, and the child
// cannot gain the rights that raw port, MSR and physical-memory access and a restart need.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trevlo::test_support {

// The outcome of one run: its exit status (-1 when it did not exit normally) and what it
// wrote to standard output and standard error.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Whether `args` asks one of the five programs for --json output, and if so why its standard
// output `out` does not hold as its command's JSON Schema (packaging/schema) says, checked by
// tests/support/json_schema_check.py with Debian's python3-jsonschema: empty when it holds or
// when no JSON was asked for.
std::string JsonSchemaProblem(std::string_view program, std::string_view args,
                              std::string_view out);

// What is done with every run of one of the five programs that asks for --json, once it has
// ended: nothing unless set. The tests set it to fail the test on a JsonSchemaProblem
// (tests/support/gtest/json_output_check.cpp), so that no key drifts from its schema.
using JsonOutputCheck = void (*)(std::string_view program, std::string_view args,
                                 const struct ProgramRun& run);
void SetJsonOutputCheck(JsonOutputCheck check);

// The path of `program` in the build's bin folder ("trevlo-kit").
std::filesystem::path BuiltProgram(std::string_view program);

// A path as one shell word for `args`: in single quotes (the paths tests make hold none).
std::string Quoted(const std::filesystem::path& path);

// The path of the executable `name` in the first folder of PATH that holds one; empty when
// none does.
std::filesystem::path FindOnPath(std::string_view name);

// Runs `program` with `args` (shell words: quoting and redirections apply) in `workDir`,
// standard input empty. `program` is a name in the build's bin folder, or a path when it
// holds a '/'. A run that does not end within a few minutes is killed.
ProgramRun RunProgram(std::string_view program, std::string_view args,
                      const std::filesystem::path& workDir);

// A program started as RunProgram starts it and left running beside the caller, for runs of
// several programs at once and for killing one part-way. Its output goes to pipes that Finish
// reads; a program that writes more than a pipe holds waits until then.
class StartedProgram {
 public:
  StartedProgram(StartedProgram&& other) noexcept;
  StartedProgram& operator=(StartedProgram&&) = delete;
  StartedProgram(const StartedProgram&) = delete;
  // Kills a program not yet finished.
  ~StartedProgram();

  // The process id; -1 when it could not be started.
  int pid() const { return pid_; }
  // Sends SIGKILL (once it has ended this does nothing).
  void Kill();
  // Reads its output to the end and waits for it (killed after a few minutes); `status` is
  // -1 when it did not exit normally, `killed` says whether SIGKILL ended it.
  ProgramRun Finish(bool* killed = nullptr);

 private:
  friend StartedProgram StartProgram(std::string_view, std::string_view,
                                     const std::filesystem::path&, const std::vector<std::string>&);
  StartedProgram(int pid, int out, int err) : pid_(pid), out_(out), err_(err) {}

  std::string program_;
  std::string args_;
  int pid_;
  int out_;
  int err_;
  bool reaped_ = false;
};

// Starts `program` as RunProgram runs it, with `environment` ("NAME=value" entries; the
// hardware opt-in among them is dropped) added to the caller's environment.
StartedProgram StartProgram(std::string_view program, std::string_view args,
                            const std::filesystem::path& workDir,
                            const std::vector<std::string>& environment = {});

// What one run cost: the time from just before its start to its end, and the CPU time
// (user and system) and peak resident memory the system counted for it.
struct RunCost {
  int status = -1;  // -1 when it did not exit normally
  double wallSeconds = 0;
  double cpuSeconds = 0;
  long peakKib = 0;
};

// Runs `argv` (argv[0] a path; no shell) with the environment and rights StartProgram gives,
// in the caller's folder, standard input empty and its output thrown away, and waits for it
// however long it takes. Throws std::runtime_error when it cannot be started.
RunCost RunTimed(const std::vector<std::string>& argv);

}  // namespace trevlo::test_support
