/*
 * Runs programs as child processes for the tests, with the hardware opt-in taken out of their
 * environment and the hardware rights given up before exec. StartProgram forks a shell that
 * becomes the program, Finish drains its two pipes, reaps it and may pass the result to the
 * installed JSON check, and RunProgram does both in one go. RunTimed skips the shell and the
 * pipes, since it measures time and memory and not output. Both ways share ChildEnvironment and
 * StartChild, so a change to what a child may do belongs there.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

extern char** environ;

namespace trevlo::test_support {

namespace {

namespace fs = std::filesystem;

// The variable that lets the programs reach this machine's hardware.
constexpr std::string_view kHardwareOptIn = "TREVLO_ALLOW_HARDWARE";

// The longest a run may take before it is killed.
constexpr auto kRunLimit = std::chrono::minutes(5);

// Within single quotes the shell takes all characters literally except the quote itself, which has
// to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// The '=' must follow at once, so a longer variable name that only begins the same way is kept.
bool IsHardwareOptIn(std::string_view entry) {
  return entry.starts_with(kHardwareOptIn) && entry.size() > kHardwareOptIn.size() &&
         entry[kHardwareOptIn.size()] == '=';
}

// The caller's environment and `extra` without the hardware opt-in.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!IsHardwareOptIn(text))
      entries.emplace_back(text);
  }
  // The filter covers `extra` as well, so a test cannot bring the opt-in back through it.
  for (const std::string& entry : extra) {
    if (!IsHardwareOptIn(entry))
      entries.push_back(entry);
  }
  return entries;
}

// In the child before exec: no way back to rights it does not hold, and none of the rights
// that port I/O (and with it the SMI), MSRs, /dev/mem and a restart need, even as root. A
// root program gets at exec what the bounding set allows and what is inheritable or ambient
// (a container's manager may leave those full), so all three go: the two rights from the
// bounding set, every right from the inheritable and the ambient sets (the ambient ones
// follow the inheritable ones out, and are cleared besides).
void GiveUpHardwareRights() {
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  for (const int capability : {CAP_SYS_RAWIO, CAP_SYS_BOOT})
    prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);  // fails harmlessly without the right
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  // Version 3 splits the 64 capability bits over two 32-bit structures, hence the array. The sets
  // are read first so that only the inheritable one changes.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) == 0) {
    for (__user_cap_data_struct& set : sets)
      set.inheritable = 0;
    syscall(SYS_capset, &header, sets);  // lowering a set needs no right
  }
}

// `environment` as execve takes it; points into `environment`.
std::vector<char*> EnvironmentPointers(std::vector<std::string>& environment) {
  // The pointers hold only as long as the strings in `environment` are neither changed nor moved.
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  return envp;
}

// In the child: standard input empty, output to `outFd` and `errFd`, in `workDir` unless it is
// empty, the rights given up, then `path`. When exec fails and `reportFd` is open, its errno
// goes there.
[[noreturn]] void StartChild(const fs::path& workDir, int outFd, int errFd, const char* path,
                             const char* const* argv, char* const* envp, int reportFd = -1) {
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // dup2 clears close-on-exec on the copy, so these three descriptors survive exec while the
  // originals close. Failures leave through _exit, which does not flush the stdio buffers copied
  // from the parent or run its exit handlers.
  if (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0 ||
      dup2(errFd, STDERR_FILENO) < 0 || (!workDir.empty() && chdir(workDir.c_str()) != 0))
    _exit(126);
  GiveUpHardwareRights();
  // execve returns only when it fails, so what follows is the failure path.
  execve(path, const_cast<char* const*>(argv), envp);
  if (reportFd >= 0) {
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(reportFd, &error, sizeof error);
  }
  _exit(127);
}

// Reads both pipes to their ends; false when the limit passed first.
bool Collect(int outFd, int errFd, std::string& out, std::string& err) {
  // One deadline covers the whole run; a program that keeps writing does not extend it.
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that is full.
    const int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return false;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up included, since data may still be waiting; the end
      // shows as a read of 0.
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished pipe drops out while the other goes on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

}  // namespace

fs::path BuiltProgram(std::string_view program) {
  return fs::path(TREVLO_BINARY_DIR) / "bin" / program;
}

std::string Quoted(const fs::path& path) {
  return std::string("'").append(path.string()).append("'");
}

fs::path FindOnPath(std::string_view name) {
  const char* const path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  if (name.empty())
    return {};
  for (;;) {
    const std::size_t colon = folders.find(':');
    // An empty entry means the current folder: "/a::/b" tries /a, then ".", then /b.
    const std::string_view folder = folders.substr(0, colon);
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    // Folders pass the X_OK test too, so they are ruled out separately. The result is made
    // absolute because callers may run it from another working folder.
    if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate))
      return fs::absolute(candidate);
    if (colon == std::string_view::npos)
      return {};
    folders.remove_prefix(colon + 1);
  }
}

namespace {

// A static inside a function is set up on first use, so a check installed during another source
// file's static initialization is not overwritten later.
JsonOutputCheck& JsonCheck() {
  static JsonOutputCheck check = nullptr;
  return check;
}

// One of the five programs, with the word --json among its arguments.
bool AsksForJson(std::string_view program, std::string_view args) {
  const std::string name = fs::path(program).filename().string();
  if (name != "trevlo" && name != "trevlo-board" && name != "trevlo-kit" && name != "trevlo-pack" &&
      name != "varnholt")
    return false;
  // Only a whole word between spaces counts: "list --json" matches, "--json-x" does not, and the
  // search then goes on behind it.
  for (std::size_t at = args.find("--json"); at != std::string_view::npos;
       at = args.find("--json", at + 1)) {
    const bool starts = at == 0 || args[at - 1] == ' ';
    const std::size_t end = at + 6;
    if (starts && (end == args.size() || args[end] == ' '))
      return true;
  }
  return false;
}

}  // namespace

void SetJsonOutputCheck(JsonOutputCheck check) {
  JsonCheck() = check;
}

// Writes the output to a temporary file and runs the schema script on it; "" means that it holds
// or that the check does not apply. The script runs through RunProgram as python3, which is not
// one of the five names, so the check does not call itself.
std::string JsonSchemaProblem(std::string_view program, std::string_view args,
                              std::string_view out) {
  if (!AsksForJson(program, args))
    return {};
  char name[] = "/tmp/trevlo-json-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0)
    return "cannot make a temporary file for the output";
  std::size_t written = 0;
  // write may take less than it was given, so it repeats until all is out or a call fails.
  while (written < out.size()) {
    const ssize_t n = write(fd, out.data() + written, out.size() - written);
    if (n <= 0)
      break;
    written += static_cast<std::size_t>(n);
  }
  close(fd);
  // `args` is quoted into a single word for the script to split. The redirection is carried out by
  // the shell in StartProgram and replaces the empty standard input.
  const std::string command = ShellQuoted(TREVLO_SOURCE_DIR "/tests/support/json_schema_check.py") +
                              " " + ShellQuoted(TREVLO_SOURCE_DIR "/packaging/schema") + " " +
                              ShellQuoted(fs::path(program).filename().string()) +
                              " --shell-words " + ShellQuoted(args) + " < " + ShellQuoted(name);
  // Debian's python3, whatever python3 comes first in PATH: it has python3-jsonschema.
  const ProgramRun check = RunProgram("/usr/bin/python3", command, fs::temp_directory_path());
  // Removed before the results are looked at, so no return below leaves the file behind.
  unlink(name);
  // Tested before the status, since a cut-off file would otherwise be reported as a break of the
  // schema.
  if (written != out.size())
    return "cannot write the output to a temporary file";
  if (check.status == 0)
    return {};
  return "--json output does not hold to its schema: " + check.out + check.err;
}

ProgramRun RunProgram(std::string_view program, std::string_view args, const fs::path& workDir) {
  return StartProgram(program, args, workDir).Finish();
}

// A name without a slash means a program of this build. `args` goes to the shell unquoted, so it
// may hold quoted words and redirections. When no child can be started, the returned object has
// pid -1 and Finish reports it.
StartedProgram StartProgram(std::string_view program, std::string_view args,
                            const fs::path& workDir, const std::vector<std::string>& extra) {
  const fs::path path =
      program.find('/') == std::string_view::npos ? BuiltProgram(program) : fs::path(program);
  // `exec` turns the shell into the program, so the pid kept here is the program's own and Kill
  // reaches it.
  const std::string command = "exec " + ShellQuoted(path.string()) + " " + std::string(args);
  const char* const argv[] = {"sh", "-c", command.c_str(), nullptr};
  // Built before the fork, so that the child need not allocate memory between fork and exec.
  std::vector<std::string> environment = ChildEnvironment(extra);
  const std::vector<char*> envp = EnvironmentPointers(environment);

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0)
    return StartedProgram(-1, -1, -1);
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]), close(outPipe[1]);
    return StartedProgram(-1, -1, -1);
  }
  const pid_t child = fork();
  if (child == 0)
    StartChild(workDir, outPipe[1], errPipe[1], "/bin/sh", argv, envp.data());
  // The parent must drop its write ends, or Collect would never see the end of the output.
  close(outPipe[1]), close(errPipe[1]);
  if (child < 0) {
    close(outPipe[0]), close(errPipe[0]);
    return StartedProgram(-1, -1, -1);
  }
  StartedProgram started(child, outPipe[0], errPipe[0]);
  started.program_ = std::string(program);
  started.args_ = std::string(args);
  return started;
}

// The source is left with pid -1, so its destructor neither kills nor waits for the child that has
// moved on.
StartedProgram::StartedProgram(StartedProgram&& other) noexcept
    : program_(std::move(other.program_)),
      args_(std::move(other.args_)),
      pid_(std::exchange(other.pid_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      reaped_(other.reaped_) {}

// A child not yet finished is killed and then reaped, so none stays behind as a zombie.
StartedProgram::~StartedProgram() {
  if (pid_ > 0 && !reaped_) {
    Kill();
    Finish();
  }
}

// Once reaped, the pid may belong to another process, hence the test.
void StartedProgram::Kill() {
  if (pid_ > 0 && !reaped_)
    kill(pid_, SIGKILL);
}

ProgramRun StartedProgram::Finish(bool* killed) {
  ProgramRun run;
  if (killed != nullptr)
    *killed = false;
  // A second call has nothing left to collect and returns no output.
  if (pid_ <= 0 || reaped_) {
    run.err = pid_ <= 0 ? std::string("cannot start a program") : std::string();
    return run;
  }
  // The output is drained before the wait, as a child blocked on a full pipe would never exit. The
  // end comes only when every process holding the pipes has closed them, background children
  // included.
  const bool ended = Collect(out_, err_, run.out, run.err);
  close(std::exchange(out_, -1)), close(std::exchange(err_, -1));
  if (!ended)
    kill(pid_, SIGKILL);
  int raw = 0;
  while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  // An exit status counts only for a run that ended in time and by itself; a signal or the limit
  // gives -1, which also keeps the JSON check from judging cut-off output.
  run.status = ended && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (killed != nullptr)
    *killed = WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
  if (!ended)
    run.err += "\n(killed: the run did not end in time)\n";
  if (JsonCheck() != nullptr && run.status >= 0 && AsksForJson(program_, args_))
    JsonCheck()(program_, args_, run);
  return run;
}

RunCost RunTimed(const std::vector<std::string>& argv) {
  if (argv.empty())
    throw std::runtime_error("no program to run");
  std::vector<const char*> args;
  for (const std::string& arg : argv)
    args.push_back(arg.c_str());
  args.push_back(nullptr);
  std::vector<std::string> environment = ChildEnvironment();
  const std::vector<char*> envp = EnvironmentPointers(environment);
  const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Tells a failed exec from a program that ran: a successful exec closes the child's end and the
  // read gives 0, a failed one sends its errno first.
  int report[2];
  if (sink < 0 || pipe2(report, O_CLOEXEC) != 0) {
    if (sink >= 0)
      close(sink);
    throw std::runtime_error(argv[0] + ": " + std::strerror(errno));
  }

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  // argv[0] goes to execve as it is, without a search through PATH.
  if (child == 0)
    StartChild({}, sink, sink, args[0], args.data(), envp.data(), report[1]);
  // Kept at once, because the closes below may change errno.
  const int forkError = errno;
  close(sink), close(report[1]);
  if (child < 0) {
    close(report[0]);
    throw std::runtime_error(argv[0] + ": " + std::strerror(forkError));
  }
  int execError = 0;
  ssize_t got;
  while ((got = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  int raw = 0;
  rusage usage{};
  // wait4 reaps the child and gives the usage of that child alone, not of all children so far.
  while (wait4(child, &raw, 0, &usage) < 0 && errno == EINTR) {
  }
  RunCost cost;
  cost.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Thrown only now, after the child has been reaped.
  if (got > 0)
    throw std::runtime_error(argv[0] + ": " + std::strerror(execError));
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  cost.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // Linux gives ru_maxrss in KiB, so no conversion is needed.
  cost.peakKib = usage.ru_maxrss;
  cost.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return cost;
}

}  // namespace trevlo::test_support
