// varnholt: the stage-check tool. Each run logs one step of a staged test (a passing of
// stages, each of patches that collect events) into a log kept in a firmware variable, and
// writes the log's report on request.
//
//   varnholt [--board DIR] [--log FILE] [--new-log] <action> <target> [Code=#]
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/board_console.h"
#include "board/transcript.h"
#include "hw/hardware_access.h"
#include "stage_check_run.h"
#include "stage_command.h"
#include "toolkit/stagelog/stage_check_console.h"

namespace {

using namespace trevlo;

// The exit status of a run that a board fault ended.
constexpr int BoardErrorStatus = 3;

bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

// The stage-check usage text, shown as the board's console would show it.
void PrintUsage() {
  board::Transcript transcript;
  board::BoardConsole console(transcript);
  toolkit::stagelog::PrintStageCheckUsage(console);
  transcript.Print(std::cout, StdoutIsTerminal());
  std::cout.flush();
}

int Refuse(const std::string& reason) {
  std::cerr << "varnholt: " << reason << '\n';
  return varnholt::StatusRefused;
}

int RunOnBoard(const std::string& dir, const varnholt::StageCommand& command,
               const varnholt::RunOptions& options) {
  std::string error;
  const std::unique_ptr<board::Board> board = board::Board::Open(dir, error);
  if (!board)
    return Refuse("cannot open board '" + dir + "': " + error);
  board->transcript().SetEcho(&std::cout, StdoutIsTerminal());
  int status = varnholt::StatusRefused;
  {
    hw::HardwareAccess hardware(board->platform());
    if (hardware.SetUpComplete())
      status = varnholt::RunStageCheck(board->platform(), hardware, command, options);
    else
      Refuse("hardware set-up failed: physical memory could not be opened");
  }
  board->transcript().SetEcho(nullptr, false);
  // The firmware variables the log lives in are part of what the board keeps.
  if (!board->SaveState(error))
    status = Refuse("cannot save the board's state: " + error);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "varnholt: the stage-check tool. Logs one step of a staged test per run, in a log the "
      "firmware keeps between runs and restarts."};
  std::string boardDir;
  std::vector<std::string> words;
  varnholt::RunOptions options;
  app.add_option("--board", boardDir, "Run on the virtual board in this directory");
  app.add_option("--log", options.logFile,
                 "Also append everything shown to this file on the current drive");
  app.add_flag("--new-log", options.newLog, "Start a new log instead of the stored one");
  app.add_option("command", words, "<action> <target> [Code=#]");
  app.footer(varnholt::CodeHelp);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& failure) {
    PrintUsage();
    return Refuse(failure.what());
  }

  std::string error;
  const std::optional<varnholt::StageCommand> command = varnholt::ParseStageCommand(words, error);
  if (!command) {
    PrintUsage();
    return Refuse(error);
  }
  if (boardDir.empty()) {
    return Refuse(
        "this build has no backend for real hardware yet; name a virtual board with --board DIR");
  }
  try {
    return RunOnBoard(boardDir, *command, options);
  } catch (const board::BoardFault& fault) {
    // The program did what a real PC would fault on.
    std::cerr << "board error: " << fault.what() << '\n';
    return BoardErrorStatus;
  }
}
