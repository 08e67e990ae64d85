#pragma once

#include <string>
#include <vector>

#include "host/access_methods.h"

namespace trevlo::host {

// What trevlo checks on this machine right before the run, once the backend is open and
// before any hardware is touched: the power supply, and a flash request already pending.
struct Preflight {
  // Why the run must not start (one line, no ending stop); empty when it may.
  std::string refusal;
  // Lines to tell the user, the run going ahead.
  std::vector<std::string> warnings;
};

// `onBattery`: the user allowed a run on battery power (trevlo --on-battery). `dryRun`: the
// run only says what it would do, and the warnings say so. Reads files only.
Preflight CheckBeforeRun(ProbeContext& context, bool onBattery, bool dryRun);

}  // namespace trevlo::host
