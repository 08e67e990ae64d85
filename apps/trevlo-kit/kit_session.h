#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "board/board.h"
#include "host/host_platform.h"
#include "hw/hardware_access.h"
#include "kit_reach.h"
#include "kit_registry.h"
#include "platform/platform.h"
#include "session/board_session.h"

namespace trevlo::kit {

// What every command runs on: the virtual board named by --board, with the trace of
// --trace started, or without --board the machine this program runs on (only with the
// user's opt-in, and only what its kernel allows); and the program-wide hardware access
// object built on it, as the tool builds it before anything else touches hardware.
//
// A command file runs its work through Run:
//   sub->callback([&options] {
//     KitSession::Run(options, [](KitSession& session) {
//       ... session.hardware() ...
//       return 0;  // or return Fail("reason");
//     });
//   });
class KitSession {
 public:
  using Command = std::function<int(KitSession&)>;

  // Opens the session and runs the command on it; the program's exit status becomes the
  // command's result. When the session cannot be opened, or the board faults at any point,
  // the reason goes to standard error ("board error: ..." for a fault) and the status is 1.
  // What the command writes to a virtual board's console and standard output is shown on
  // standard output as it is written, as plain text; on this machine those are the
  // program's own. Accesses this machine's kernel refused are listed on standard error
  // after the command ("trevlo-kit: warning: ...").
  // A virtual board is held alone for the command's whole run (it may change the board's
  // state).
  // On this machine these open what the tool's run reaches; the forms with a KitReach open
  // only what the command reaches (and run only that part of the hardware set-up).
  static void Run(const GlobalOptions& options, const Command& command);
  static void Run(const GlobalOptions& options, const KitReach& reach, const Command& command);
  // As Run, for a command that only reads: others that read may hold the board beside it, and
  // a change to the board's state fails.
  static void RunReading(const GlobalOptions& options, const Command& command);
  static void RunReading(const GlobalOptions& options, const KitReach& reach,
                         const Command& command);
  // As RunReading, with the hardware access object set up to write nothing on the board
  // either (HardwareAccess::SetUp::kReadOnly): a command that must change nothing.
  static void RunReadOnly(const GlobalOptions& options, const Command& command);
  static void RunReadOnly(const GlobalOptions& options, const KitReach& reach,
                          const Command& command);

  // Prints "trevlo-kit: <reason>" on standard error; returns 1, the status of a refused or
  // failed command.
  static int Fail(std::string_view reason);

  platform::Platform& platform() {
    return board ? board->board().platform() : static_cast<platform::Platform&>(*host);
  }
  hw::HardwareAccess& hardware() { return *access; }
  // The virtual board of --board; nullptr on this machine.
  board::Board* virtualBoard() { return board ? &board->board() : nullptr; }

  // The memory-mapped configuration window's base as the machine itself describes it (a
  // virtual board's own fact; this machine's kernel names it "PCI MMCONFIG" in /proc/iomem),
  // whether or not the system's discovery found it; nothing when unknown or absent.
  std::optional<std::uint32_t> DescribedWindowBase() const;

 private:
  KitSession() = default;
  static void RunWith(const GlobalOptions& options, const KitReach& reach, const Command& command,
                      board::BoardAccess boardAccess, hw::HardwareAccess::SetUp setUp);
  // Opens the board (or this machine) and the trace and builds the hardware access object;
  // fails with the reason, which RunWith reports.
  base::Status Open(const GlobalOptions& options, const KitReach& reach,
                    board::BoardAccess boardAccess, hw::HardwareAccess::SetUp setUp);
  base::Status OpenBoard(const GlobalOptions& options, board::BoardAccess boardAccess);
  base::Status OpenHost(const GlobalOptions& options, const KitReach& reach);

  std::optional<session::BoardSession> board;
  std::unique_ptr<host::HostPlatform> host;
  std::unique_ptr<hw::HardwareAccess> access;
};

}  // namespace trevlo::kit
