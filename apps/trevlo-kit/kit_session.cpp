#include "kit_session.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/access_methods.h"
#include "host/hardware_opt_in.h"
#include "host/iomem_map.h"
#include "json/output.h"
#include "kit_output.h"
#include "session/board_session.h"
#include "session/host_session.h"

namespace trevlo::kit {

namespace {

// What a command would do on this machine, told when the opt-in is missing.
std::string Intent(const GlobalOptions& options, const KitReach& reach) {
  std::string text = "This would run \"trevlo-kit " + options.commandLine +
                     "\" on this machine's hardware: " + reach.what;
  // The separator appears when both parts do: a reach with an empty `what` and --efivarfs ends in
  // "hardware: firmware variables through efivarfs."
  if (reach.variables) {
    text += std::string(reach.what.empty() ? "" : "; ") + "firmware variables " +
            (options.efivarfs ? "through efivarfs" : "through the firmware's SMI");
  }
  return text + ".";
}

}  // namespace

std::optional<std::uint32_t> KitSession::DescribedWindowBase() const {
  if (board) {
    for (const board::BoardFact& fact : board->board().Facts()) {
      if (fact.key == "pci window" && fact.value.rfind("0x", 0) == 0)
        return static_cast<std::uint32_t>(std::strtoul(fact.value.c_str(), nullptr, 16));
    }
    return std::nullopt;
  }
  std::ifstream file("/proc/iomem");
  std::stringstream text;
  text << file.rdbuf();
  for (const host::IomemRegion& region : host::ParseIomem(text.str())) {
    if (region.name.rfind("PCI MMCONFIG", 0) == 0 && region.first != 0 &&
        region.first < 0x100000000ull)
      return static_cast<std::uint32_t>(region.first);
  }
  return std::nullopt;
}

int KitSession::Fail(std::string_view reason) {
  if (JsonOutput()) {
    KeepJsonFailure(reason);
    return json::kExitFailure;
  }
  return json::Failure("trevlo-kit", reason, false);
}

base::Status KitSession::Open(const GlobalOptions& options, const KitReach& reach,
                              board::BoardAccess boardAccess, hw::HardwareAccess::SetUp setUp) {
  if (base::Status opened =
          options.boardDir.empty() ? OpenHost(options, reach) : OpenBoard(options, boardAccess);
      !opened)
    return opened;
  access = std::make_unique<hw::HardwareAccess>(platform(), setUp,
                                                board ? hw::SetUpParts() : reach.setUp);
  if (!access->SetUpComplete()) {
    return base::Status::Failure(
        "hardware set-up failed: physical memory could not be opened (the keyboard controller "
        "did not take the A20 gate commands, or flat mode could not be entered)");
  }
  return {};
}

base::Status KitSession::OpenBoard(const GlobalOptions& options, board::BoardAccess boardAccess) {
  if (options.efivarfs) {
    return base::Status::Failure(
        "--efivarfs reaches this machine's firmware variables; a virtual board's variables "
        "are reached through its SMI");
  }
  base::Result<session::BoardSession> opened =
      session::BoardSession::Open(options.boardDir, boardAccess);
  if (!opened)
    return base::Status::Failure("cannot open board '" + options.boardDir + "': " + opened.error());
  board.emplace(std::move(*opened));
  if (!options.traceFile.empty()) {
    if (base::Status traced = board->StartTrace(options.traceFile); !traced)
      return traced;
  }
  // With --json standard output holds the one object: what the board shows goes to standard
  // error.
  board->board().transcript().SetEcho(JsonOutput() ? &std::cerr : &std::cout, false);
  return {};
}

base::Status KitSession::OpenHost(const GlobalOptions& options, const KitReach& reach) {
  if (!options.traceFile.empty()) {
    return base::Status::Failure(
        "--trace records the accesses of a virtual board (--board DIR); on this machine "
        "--verbose shows the access methods and every access the kernel refuses");
  }
  host::HostOptions hostOptions;
  hostOptions.allowHardware = options.allowHardware;
  hostOptions.efivarfs = options.efivarfs && reach.variables;
  hostOptions.verbose = options.verbose;
  hostOptions.intent = Intent(options, reach);
  hostOptions.needs = reach.needs;
  base::Result<std::unique_ptr<host::HostPlatform>> opened = host::OpenHostPlatform(hostOptions);
  if (!opened) {
    std::string error = opened.error();
    // A refusal of the kernel's: say what this command needed.
    if (host::HardwareOptIn::FromEnvironment(options.allowHardware).granted()) {
      error += " This command uses " +
               host::NeededMethodsText(hostOptions.needs, hostOptions.efivarfs) + ".";
    }
    return base::Status::Failure(error);
  }
  host = std::move(*opened);
  return {};
}

void KitSession::Run(const GlobalOptions& options, const Command& command) {
  Run(options, KitReach::Everything(), command);
}

void KitSession::Run(const GlobalOptions& options, const KitReach& reach, const Command& command) {
  RunWith(options, reach, command, board::BoardAccess::kWrite, hw::HardwareAccess::SetUp::kFull);
}

void KitSession::RunReading(const GlobalOptions& options, const Command& command) {
  RunReading(options, KitReach::Everything(), command);
}

void KitSession::RunReading(const GlobalOptions& options, const KitReach& reach,
                            const Command& command) {
  RunWith(options, reach, command, board::BoardAccess::kRead, hw::HardwareAccess::SetUp::kFull);
}

void KitSession::RunReadOnly(const GlobalOptions& options, const Command& command) {
  RunReadOnly(options, KitReach::Everything(), command);
}

void KitSession::RunReadOnly(const GlobalOptions& options, const KitReach& reach,
                             const Command& command) {
  RunWith(options, reach, command, board::BoardAccess::kRead, hw::HardwareAccess::SetUp::kReadOnly);
}

void KitSession::RunWith(const GlobalOptions& options, const KitReach& reach,
                         const Command& command, board::BoardAccess boardAccess,
                         hw::HardwareAccess::SetUp setUp) {
  int status = 1;
  KitSession session;
  const base::Status ran = session::Guarded([&] {
    if (const base::Status opened = session.Open(options, reach, boardAccess, setUp); !opened)
      status = Fail(opened.error());
    else
      status = command(session);
    // What the board keeps across power cycles (CMOS) must reach its directory, or the
    // command did not really happen.
    if (session.board) {
      if (const base::Status saved = session.board->SaveState(); !saved)
        status = Fail(saved.error());
    }
  });
  std::cout.flush();
  if (!ran)
    status = Fail(ran.error());
  if (session.board) {
    session.board->board().transcript().SetEcho(nullptr, false);
    if (const base::Status ended = session.board->EndTrace(); !ended)
      status = Fail(ended.error());
  }
  if (session.host)
    session::WarnAccessProblems("trevlo-kit", session.host->log(), std::cerr);
  ExitStatus() = status;
}

}  // namespace trevlo::kit
