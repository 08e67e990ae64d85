#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "host/host_options.h"

namespace trevlo::app {

// The command line of `trevlo` on a real board: the program's own options first, then the
// tool's DOS-style options (/C, /X, ...), which are handed to the run as typed. The own
// options end at the first argument that is not one of them (or at "--"), so nothing after
// them is ever taken for one, and none of them reaches the tool's option list.
struct TrevloCommandLine {
  host::HostOptions options;
  std::vector<std::string> dosArguments;
  // --dry-run: every check and the copy decision, then what each write would be, instead of
  // writing the copy and the request and restarting.
  bool dryRun = false;
  // --json: one line {"request":{...}} on standard output with the flash request stored,
  // before the restart (with --dry-run: the request it would store, and "dry_run":true).
  bool json = false;
  // --on-battery: run although the machine runs on battery or its battery is low.
  bool onBattery = false;
  bool help = false;     // --help: show helpText and end
  std::string helpText;  // the own options' description
};

// Whether the own options ask for --json (for the error object of a command line that is
// wrong).
bool TrevloWantsJson(int argc, const char* const* argv);

// The command line; fails with the reason for an unknown or incomplete own option.
base::Result<TrevloCommandLine> ParseTrevloCommandLine(int argc, const char* const* argv);

}  // namespace trevlo::app
