#pragma once

#include <CLI/CLI.hpp>

#include <vector>

#include "base/command_registry.h"

namespace trevlo::board_app {

// Each subcommand lives in its own file and adds itself to the app through a registrar it
// registers at start-up:
//   static const board_app::Registration registration([](CLI::App& app) {...});
using Registrar = void (*)(CLI::App& app);

using Registration = base::Registration<Registrar>;

// The exit status the program returns; a command's callback sets it (0 unless set).
int& ExitStatus();

// Whether --json stood before the command (`trevlo-board --json info DIR`); a command's own
// --json after it is the same.
bool& JsonBeforeCommand();

}  // namespace trevlo::board_app
