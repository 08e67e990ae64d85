#include "kit_session.h"

#include <iostream>
#include <string>

namespace trevlo::kit {

int KitSession::Fail(std::string_view reason) {
  std::cerr << "trevlo-kit: " << reason << '\n';
  return 1;
}

int KitSession::Open(const GlobalOptions& options) {
  if (options.boardDir.empty()) {
    return Fail(
        "this build has no backend for real hardware yet; name a virtual board with --board DIR");
  }
  std::string error;
  board = board::Board::Open(options.boardDir, error);
  if (!board)
    return Fail("cannot open board '" + options.boardDir + "': " + error);
  if (!options.traceFile.empty()) {
    trace.open(options.traceFile, std::ios::out | std::ios::trunc);
    if (!trace)
      return Fail("cannot write trace file '" + options.traceFile + "'");
    board->SetTrace(&trace);
  }
  access = std::make_unique<hw::HardwareAccess>(board->platform());
  if (!access->SetUpComplete()) {
    return Fail(
        "hardware set-up failed: physical memory could not be opened (the keyboard controller "
        "did not take the A20 gate commands, or flat mode could not be entered)");
  }
  return 0;
}

void KitSession::Run(const GlobalOptions& options, const Command& command) {
  int status = 1;
  KitSession session;
  try {
    status = session.Open(options);
    if (status == 0)
      status = command(session);
    // What the board keeps across power cycles (CMOS) must reach its directory, or the
    // command did not really happen.
    std::string error;
    if (session.board && !session.board->SaveState(error)) {
      status = Fail("cannot save the board's state: " + error);
    }
  } catch (const board::BoardFault& fault) {
    std::cerr << "board error: " << fault.what() << '\n';
    status = 1;
  }
  std::cout.flush();
  if (session.board)
    session.board->SetTrace(nullptr);
  if (session.trace.is_open()) {
    session.trace.close();
    if (!session.trace)
      status = Fail("cannot write trace file '" + options.traceFile + "'");
  }
  ExitStatus() = status;
}

}  // namespace trevlo::kit
