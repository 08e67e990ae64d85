// trevlo-board run DIR [--keys TEXT] [--trace FILE] [--json] [--dry-run] -- PROGRAM_PATH [ARGS...]
//
// Runs the tool on the board in DIR with the DOS command line PROGRAM_PATH ARGS... (the
// program path as DOS passes it, C:\UTIL\TOOL.EXE). Its standard output and console writes
// are shown as they come, in order, console text in its colours on a terminal. A run that
// ends in the warm restart hands over to the board's firmware start-up, which acts on the
// flash request. Exit status: the tool's, 0 after the restart, 1 when the board cannot be
// opened or faults. With --dry-run the tool makes every check and says what it would write,
// and the board's directory is left as it was.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/progress_meter.h"
#include "base/result.h"
#include "board/fw/flash_startup.h"
#include "board/instance/virtual_board.h"
#include "board_commands.h"
#include "formats/flash_request.h"
#include "json/flash_request_json.h"
#include "json/output.h"
#include "json/text.h"
#include "session/board_session.h"
#include "tool/tool_entry.h"

namespace trevlo::board_app {
namespace {

struct RunOptions {
  std::string dir;
  std::string keys;
  std::string traceFile;
  bool json = false;
  bool dryRun = false;
  std::vector<std::string> commandLine;  // PROGRAM_PATH ARGS...
};

// The request as the firmware found it: its fields, when its data holds them, and its bytes.
nlohmann::ordered_json RequestJson(const board::fw::FlashStartUpResult& startUp) {
  if (!startUp.requestBytes)
    return nullptr;
  return json::FlashRequestJson(*startUp.requestBytes,
                                startUp.request ? &*startUp.request : nullptr);
}

// A version text; null where there is none (no restart, or no identity record).
nlohmann::ordered_json VersionJson(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

nlohmann::ordered_json Summary(const std::optional<tool::ToolOutcome>& outcome,
                               const board::fw::FlashStartUpResult& startUp, bool dryRun) {
  const bool restarted = outcome && outcome->restarted;
  nlohmann::ordered_json summary = {
      {"exit_status",
       outcome && !restarted ? nlohmann::ordered_json(outcome->exitStatus) : nullptr},
      {"restarted", restarted},
      {"request", RequestJson(startUp)},
      {"flash",
       {{"outcome", board::fw::FlashOutcomeName(startUp.outcome)},
        {"reason", startUp.reason.empty() ? nlohmann::ordered_json(nullptr)
                                          : nlohmann::ordered_json(startUp.reason)},
        {"version_before", VersionJson(startUp.versionBefore)},
        {"version_after", VersionJson(startUp.versionAfter)}}},
  };
  summary["dry_run"] = dryRun;
  return summary;
}

// The BIOS data area's warm-boot word as the program left it, "0x1234" for a warm restart.
std::string WarmBootFlag(board::instance::VirtualBoard& board) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X",
                static_cast<unsigned>(board.machine().memory.Read(0x472, 16)));
  return text;
}

// How the command tells its failures: each on standard error, or with --json the first as
// the error object in place of the summary.
class Failures {
 public:
  explicit Failures(bool json) : json_(json) {}

  // Tells `reason`; returns the status of a failed command.
  int Fail(const std::string& reason) {
    if (!first_)
      first_ = reason;
    if (!json_)
      std::cerr << "trevlo-board: " << reason << '\n';
    return json::kExitFailure;
  }
  bool any() const { return first_.has_value(); }
  // The command's end with `status`: under --json the error object when something failed.
  int Finish(int status) const {
    if (json_ && first_)
      json::PrintObject({{"error", *first_}});
    return status;
  }

 private:
  bool json_;
  std::optional<std::string> first_;
};

// What the tool's run came to: its outcome (none when the board faulted), what the firmware
// start-up did after a warm restart, and the command's exit status.
struct ToolRun {
  std::optional<tool::ToolOutcome> outcome;
  board::fw::FlashStartUpResult startUp;
  int status = 1;
};

// After the tool's warm restart: the board's firmware starts and acts on the request, its
// steps shown as "firmware: " lines. The trace shows the program's accesses only.
void StartUpAfterRestart(session::BoardSession& session, std::ostream& text, Failures& failures,
                         ToolRun& run) {
  board::instance::VirtualBoard& board = session.board();
  session.StopTrace();
  base::ProgressMeter::EndOpenLine();
  text << "board: warm restart, warm-boot flag at 0040:0072 = " << WarmBootFlag(board) << '\n';
  const base::Result<board::fw::FlashStartUpResult> report = session::Guarded(
      [&] {
        return board::fw::FlashStartUp::Run(board, [&text](std::string_view line) {
          // No line runs into the flash's progress line.
          base::ProgressMeter::EndOpenLine();
          text << "firmware: " << line << '\n';
        });
      },
      "the firmware start-up");
  text.flush();
  if (report) {
    run.startUp = *report;
    run.status = 0;
  } else {
    run.status = failures.Fail(report.error());
  }
}

// The tool run on the board with the DOS command line, what it shows echoed to `text` as it
// comes, and after a warm restart the firmware's start-up.
ToolRun RunToolOnBoard(session::BoardSession& session, const RunOptions& options,
                       std::ostream& text, Failures& failures) {
  board::instance::VirtualBoard& board = session.board();
  board.TypeKeys(options.keys);
  board.transcript().SetEcho(&text, isatty(options.json ? STDERR_FILENO : STDOUT_FILENO) == 1);
  // A long copy or flash shows its progress while standard error is a terminal, and never
  // in redirected output.
  board.SetProgressOutput(isatty(STDERR_FILENO) == 1 ? &std::cerr : nullptr);

  ToolRun run;
  run.startUp.reason = "no warm restart";
  tool::ToolRunMode mode;
  mode.dryRun = options.dryRun;
  base::Result<tool::ToolOutcome> outcome =
      session::Guarded([&] { return tool::RunTool(board.platform(), options.commandLine, mode); });
  board.transcript().SetEcho(nullptr, false);
  text.flush();
  if (!outcome) {
    run.status = failures.Fail(outcome.error());
    return run;
  }
  run.outcome = *outcome;
  if (outcome->restarted) {
    StartUpAfterRestart(session, text, failures, run);
    return run;
  }
  run.status = outcome->exitStatus;
  if (!outcome->dryRunRequest.empty()) {
    // The request the dry run would have stored, shown as the firmware would find it.
    run.startUp.requestBytes = outcome->dryRunRequest;
    formats::FlashRequest request;
    if (formats::FlashRequest::Decode(outcome->dryRunRequest, request))
      run.startUp.request = request;
  }
  return run;
}

int Run(const RunOptions& options) {
  // With --json standard output holds the one object; what the run shows goes to standard
  // error. A failure of the command itself (no board, a fault, a trace or state not written)
  // is the error object in place of the summary.
  std::ostream& text = options.json ? std::cerr : std::cout;
  Failures failures(options.json);
  // A run may write drive C and every state file, so it has the board alone; a dry run writes
  // nothing and shares it with others that read.
  base::Result<session::BoardSession> opened = session::BoardSession::Open(
      options.dir, options.dryRun ? board::BoardAccess::kRead : board::BoardAccess::kWrite);
  if (!opened)
    return failures.Finish(failures.Fail(opened.error()));
  session::BoardSession& session = *opened;
  if (!options.traceFile.empty()) {
    if (const base::Status traced = session.StartTrace(options.traceFile); !traced)
      return failures.Finish(failures.Fail(traced.error()));
  }

  ToolRun run = RunToolOnBoard(session, options, text, failures);
  if (const base::Status ended = session.EndTrace(); !ended)
    run.status = failures.Fail(ended.error());
  if (!options.dryRun) {
    if (const base::Status saved = session.SaveState(); !saved)
      run.status = failures.Fail(saved.error());
  }
  if (options.json && !failures.any())
    // Texts from the board (a reason naming a path of 8-bit characters) need not be UTF-8.
    json::PrintObject(Summary(run.outcome, run.startUp, options.dryRun));
  return failures.Finish(run.status);
}

const Registration registration([](CLI::App& app) {
  auto options = std::make_shared<RunOptions>();
  CLI::App* command = app.add_subcommand(
      "run", "Run the tool on a board: trevlo-board run DIR [options] -- PROGRAM_PATH [ARGS...]");
  command->add_option("DIR", options->dir, "The board instance directory")->required();
  command
      ->add_option("PROGRAM", options->commandLine,
                   "The DOS command line: the program path as DOS passes it (C:\\UTIL\\TOOL.EXE), "
                   "then the tool's options")
      ->required();
  command->add_option("--keys", options->keys,
                      "Keys typed while the tool runs (\"pause\" takes one; none: it goes on)");
  command->add_option("--trace", options->traceFile,
                      "Write every port, memory and MSR access of the tool here");
  command->add_flag(
      "--json", options->json,
      "One JSON object on standard output (exit status, restart, request, flash outcome); "
      "what the run shows goes to standard error");
  command->add_flag("--dry-run", options->dryRun,
                    "Make every check and say what the run would write, copy and restart, "
                    "changing nothing");
  command->callback([options] {
    options->json = options->json || JsonBeforeCommand();
    ExitStatus() = Run(*options);
  });
});

}  // namespace
}  // namespace trevlo::board_app
