// varnholt: the stage-check tool. Each run logs one step of a staged test (a passing of
// stages, each of patches that collect events) into a log kept in a firmware variable, and
// writes the log's report on request.
//
//   varnholt [--board DIR] [--log FILE] [--new-log] <action> <target> [Code=#]
//
// Without --board it runs on the machine it is started on, as root, once the user allows
// hardware access (--allow-hardware or TREVLO_ALLOW_HARDWARE=1).
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/shown_text.h"
#include "board/board.h"
#include "board/seam/board_console.h"
#include "board/seam/transcript.h"
#include "cli/command_line.h"
#include "cli/command_words.h"
#include "cli/empty_values.h"
#include "host/access_log.h"
#include "host/dos_drive.h"
#include "host/hardware_opt_in.h"
#include "host/host_dos.h"
#include "host/host_platform.h"
#include "hw/hardware_access.h"
#include "json/output.h"
#include "json/text_beside.h"
#include "session/board_session.h"
#include "session/host_session.h"
#include "stage_check_run.h"
#include "stage_command.h"
#include "toolkit/stagelog/log_variable.h"
#include "toolkit/stagelog/stage_check_console.h"

namespace {

using namespace trevlo;

// --json: one JSON object on standard output (json/output.h); what a run shows goes to
// standard error.
bool asJson = false;

// Where what a run shows goes: standard output, or with --json standard error.
std::ostream& Shown() {
  static json::TextBeside beside;
  return asJson ? static_cast<std::ostream&>(beside) : std::cout;
}

// The last line shown, for a refused step's error object.
std::string LastShownLine() {
  return asJson ? static_cast<json::TextBeside&>(Shown()).LastLine() : std::string();
}

constexpr const char* kSetUpFailed = "hardware set-up failed: physical memory could not be opened";

bool StdoutIsTerminal() {
  return isatty(asJson ? STDERR_FILENO : STDOUT_FILENO) == 1;
}

// The stage-check usage text, shown as the board's console would show it.
void PrintUsage() {
  board::seam::Transcript transcript;
  board::seam::BoardConsole console(transcript);
  toolkit::stagelog::PrintStageCheckUsage(console);
  transcript.Print(Shown(), StdoutIsTerminal());
  Shown().flush();
}

// The reason told first, for --json's error object.
std::string& FirstRefusal() {
  static std::string reason;
  return reason;
}

int Refuse(const std::string& reason) {
  // The reason may quote outside text (a folder or file name).
  std::cerr << "varnholt: " << base::Shown(reason, isatty(STDERR_FILENO) == 1) << '\n';
  if (FirstRefusal().empty())
    FirstRefusal() = reason;
  return varnholt::kStatusRefused;
}

// What a run that ends before its step shows (the usage text for wrong words, and the
// reason) reaches the --log file too, appended, as a run appends what it shows.
void AppendToLog(platform::Dos& dos, const std::string& logFile, const std::string& reason,
                 bool usage) {
  if (!varnholt::AppendRefusalToLog(dos, logFile, reason, usage))
    Refuse("the log file " + logFile + " could not be written");
}

// The board of --board in a session of its own; refused (and told) when it cannot be opened.
std::optional<session::BoardSession> OpenBoard(const std::string& dir) {
  base::Result<session::BoardSession> opened =
      session::BoardSession::Open(dir, board::BoardAccess::kWrite);
  if (!opened) {
    Refuse("cannot open board '" + dir + "': " + opened.error());
    return std::nullopt;
  }
  return std::move(*opened);
}

void LogOnBoard(const std::string& dir, const std::string& logFile, const std::string& reason,
                bool usage) {
  std::optional<session::BoardSession> session = OpenBoard(dir);
  if (!session)
    return;
  AppendToLog(session->board().platform().dos(), logFile, reason, usage);
}

// On this machine the log file lies where a run's would: the current directory of drive C,
// the FAT file system holding it, or the current directory itself standing in for the drive.
// Only files are touched, never the hardware.
void LogOnHost(const std::string& logFile, const std::string& reason, bool usage) {
  std::error_code code;
  const std::filesystem::path current = std::filesystem::current_path(code);
  std::ifstream mounts("/proc/self/mountinfo");
  std::string mountInfo;
  mountInfo.resize(1 << 20);
  mounts.read(mountInfo.data(), static_cast<std::streamsize>(mountInfo.size()));
  mountInfo.resize(static_cast<std::size_t>(mounts.gcount()));
  base::Result<host::DosDrive> drive = host::DosDrive::Choose("", false, mountInfo, current);
  if (code || !drive) {
    Refuse("the log file " + logFile + " could not be written");
    return;
  }
  host::AccessLog quiet(nullptr);
  host::HostDos dos(std::move(*drive), quiet, STDIN_FILENO, Shown(), StdoutIsTerminal());
  AppendToLog(dos, logFile, reason, usage);
}

// A refusal before the step: told on standard error and appended to the --log file.
int RefuseLogged(const std::string& boardDir, const std::string& logFile, const std::string& reason,
                 bool usage = false) {
  const int status = Refuse(reason);
  if (!logFile.empty()) {
    if (boardDir.empty())
      LogOnHost(logFile, reason, usage);
    else
      LogOnBoard(boardDir, logFile, reason, usage);
  }
  return status;
}

int RunOnBoard(session::BoardSession& session, const varnholt::StageCommand& command,
               const varnholt::RunOptions& options) {
  board::Board& board = session.board();
  board.transcript().SetEcho(&Shown(), StdoutIsTerminal());
  int status = varnholt::kStatusRefused;
  {
    hw::HardwareAccess hardware(board.platform());
    if (hardware.SetUpComplete()) {
      status = varnholt::RunStageCheck(board.platform(), hardware, command, options);
    } else {
      Refuse(kSetUpFailed);
      if (!options.logFile.empty())
        AppendToLog(board.platform().dos(), options.logFile, kSetUpFailed, false);
    }
  }
  board.transcript().SetEcho(nullptr, false);
  // The firmware variables the log lives in are part of what the board keeps.
  if (const base::Status saved = session.SaveState(); !saved) {
    status = Refuse(saved.error());
    if (!options.logFile.empty())
      AppendToLog(board.platform().dos(), options.logFile, saved.error(), false);
  }
  return status;
}

// What the run would do on this machine, told when the opt-in is missing.
std::string Intent(bool efivarfs) {
  return std::string(
             "This would run the stage-check step on this machine: read the board's identity "
             "through PCI configuration ports 0xCF8-0xCFF and physical memory through "
             "/dev/mem, read and store the stage log in the firmware variable ") +
         std::string(toolkit::stagelog::LogVariable::kName) +
         (efivarfs ? " through efivarfs" : " through the firmware's SMI") +
         ", and write the report and any --log file in the current directory.";
}

int RunOnHost(const varnholt::StageCommand& command, const varnholt::RunOptions& options,
              bool allowHardware, bool efivarfs, bool verbose) {
  host::HostOptions hostOptions;
  hostOptions.allowHardware = allowHardware;
  hostOptions.efivarfs = efivarfs;
  hostOptions.verbose = verbose;
  hostOptions.intent = Intent(efivarfs);
  // The report and the --log file go to the current directory, which may lie on any file
  // system.
  hostOptions.needs.fatDrive = false;
  if (asJson)
    hostOptions.textOutput = &Shown();
  const base::Result<std::unique_ptr<host::HostPlatform>> opened =
      host::OpenHostPlatform(hostOptions);
  if (!opened)
    return RefuseLogged("", options.logFile, opened.error());
  const std::unique_ptr<host::HostPlatform>& platform = *opened;
  int status = varnholt::kStatusRefused;
  {
    hw::HardwareAccess hardware(*platform);
    if (hardware.SetUpComplete()) {
      status = varnholt::RunStageCheck(*platform, hardware, command, options);
    } else {
      Refuse(kSetUpFailed);
      if (!options.logFile.empty())
        AppendToLog(platform->dos(), options.logFile, kSetUpFailed, false);
    }
  }
  Shown().flush();
  session::WarnAccessProblems("varnholt", platform->log(), std::cerr);
  return status;
}

// The step's outcome under --json: what was logged (PASS or FAIL for Exit Passing, the report
// written), or the reason it was refused. Returns `status`.
int Finish(int status, const std::optional<varnholt::StageCommand>& command,
           const varnholt::RunOptions& options) {
  if (!asJson)
    return status;
  Shown().flush();
  if (!command || (status != varnholt::kStatusDone && status != varnholt::kStatusFailVerdict)) {
    const std::string shown = LastShownLine();
    const std::string reason = !FirstRefusal().empty() ? FirstRefusal()
                               : !shown.empty()        ? shown
                                                       : std::string("the step was refused");
    return json::Failure("varnholt", reason, true, status);
  }
  static constexpr const char* kActions[] = {"Enter", "Exit", "Add", "Report"};
  static constexpr const char* kTargets[] = {nullptr, "Passing", "Stage", "Patch", "Event"};
  using Action = varnholt::Action;
  using Target = varnholt::Target;
  const bool verdict = command->action == Action::kExit && command->target == Target::kPassing;
  const bool report = verdict || command->action == Action::kReport;
  const char* target = kTargets[static_cast<int>(command->target)];
  json::PrintObject(
      {{"action", kActions[static_cast<int>(command->action)]},
       {"target", target != nullptr ? json::Object(target) : json::Object(nullptr)},
       {"code", command->code ? json::Object(*command->code) : json::Object(nullptr)},
       {"verdict", verdict ? json::Object(status == varnholt::kStatusDone ? "PASS" : "FAIL")
                           : json::Object(nullptr)},
       {"report_file", report ? json::Object("Varnholt.log") : json::Object(nullptr)},
       {"html_file", report && !options.htmlFile.empty() ? json::Object(options.htmlFile)
                                                         : json::Object(nullptr)},
       {"log_file",
        options.logFile.empty() ? json::Object(nullptr) : json::Object(options.logFile)}});
  return status;
}

// What the command line gives.
struct CommandLine {
  std::string boardDir;
  std::vector<std::string> words;
  varnholt::RunOptions options;
  bool allowHardware = false;
  bool efivarfs = false;
  bool verbose = false;
  bool json = false;
};

void DefineOptions(CLI::App& app, CommandLine& line) {
  app.set_version_flag("--version", "varnholt " TREVLO_VERSION);
  // An empty value (a script's unset variable) must not fall back to this machine.
  app.add_option("--board", line.boardDir, "Run on the virtual board in this directory")
      ->check([](const std::string& dir) {
        return dir.empty() ? std::string("an empty value names no board directory") : "";
      });
  app.add_flag(std::string(host::HardwareOptIn::kOption), line.allowHardware,
               "Without --board: allow access to this machine's hardware (or set "
               "TREVLO_ALLOW_HARDWARE=1); without it varnholt says what it would do and ends "
               "with status 1");
  app.add_flag("--efivarfs", line.efivarfs,
               "Without --board: keep the log through the kernel's efivarfs instead of the "
               "firmware's SMI");
  app.add_flag("--verbose", line.verbose,
               "Without --board: show which access methods are tried and every access the "
               "kernel refuses");
  app.add_option("--log", line.options.logFile,
                 "Also append everything shown to this file on the current drive");
  app.add_flag("--new-log", line.options.newLog, "Start a new log instead of the stored one");
  app.add_option("--html", line.options.htmlFile,
                 "Report and Exit Passing: also write the report as an HTML page to this file "
                 "on the current drive");
  app.add_option("command", line.words, "<action> <target> [Code=#]");
  // Its heading in the help, and the manual's: the words (told in the footer, kCodeHelp).
  app.get_formatter()->label("Positionals", "Arguments");
  app.add_flag("--json", line.json,
               "One JSON object on standard output (the step, its verdict, the report written, "
               "or the error); what the run shows goes to standard error");
  app.footer(varnholt::kCodeHelp);
}

// The step run where the command line says: on this machine, or on the board of --board.
int RunStep(const CommandLine& line, const varnholt::StageCommand& command) {
  const varnholt::RunOptions& options = line.options;
  if (line.boardDir.empty()) {
    return Finish(RunOnHost(command, options, line.allowHardware, line.efivarfs, line.verbose),
                  command, options);
  }
  if (line.efivarfs) {
    return Finish(RefuseLogged(line.boardDir, options.logFile,
                               "--efivarfs reaches this machine's firmware variables; a virtual "
                               "board keeps the log through its SMI"),
                  command, options);
  }
  std::optional<session::BoardSession> session = OpenBoard(line.boardDir);
  if (!session)
    return Finish(varnholt::kStatusRefused, command, options);
  // The program may do what a real PC would fault on.
  const base::Result<int> ran =
      session::Guarded([&] { return RunOnBoard(*session, command, options); });
  if (!ran)
    return Finish(Refuse(ran.error()), std::nullopt, options);
  return Finish(*ran, command, options);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "varnholt: the stage-check tool. Logs one step of a staged test per run, in a log the "
      "firmware keeps between runs and restarts."};
  CommandLine line;
  DefineOptions(app, line);
  asJson = cli::WantsJson(argc, argv);
  // The stage-check words, offered where the command's words go.
  if (cli::PrintCommandDefinitions(
          app, "varnholt", argc, argv,
          {{"",
            {"Enter", "Exit", "Add", "Report", "Passing", "Stage", "Patch", "Event", "Code="}}}))
    return 0;
  try {
    trevlo::cli::RefuseEmptyValues(app);
    const trevlo::cli::CommandLineWords words(app, argc, argv);
    app.parse(words.argc(), words.argv());
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& failure) {
    PrintUsage();
    const std::string reason = cli::UsageError(app, "varnholt", failure, argc, argv);
    // A --board given an unusable value names no place for the log file.
    if (line.boardDir.empty() && app.count("--board") != 0)
      return Finish(Refuse(reason), std::nullopt, line.options);
    return Finish(RefuseLogged(line.boardDir, line.options.logFile, reason, true), std::nullopt,
                  line.options);
  }

  const base::Result<varnholt::StageCommand> command = varnholt::ParseStageCommand(line.words);
  if (!command) {
    PrintUsage();
    return Finish(RefuseLogged(line.boardDir, line.options.logFile, command.error(), true),
                  std::nullopt, line.options);
  }
  return RunStep(line, *command);
}
