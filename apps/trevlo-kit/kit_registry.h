#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace trevlo::kit {

// Options that come before the command and hold for every command.
struct GlobalOptions {
  std::string boardDir;   // --board DIR: run on this virtual board
  std::string traceFile;  // --trace FILE: write every hardware access there
};

// Each command group lives in its own file and adds its subcommands to the app through a
// registrar it registers at start-up:
//   static const kit::Registration registration([](CLI::App& app, const GlobalOptions& o) {...});
using Registrar = void (*)(CLI::App& app, const GlobalOptions& options);

std::vector<Registrar>& Registrars();

struct Registration {
  explicit Registration(Registrar registrar) { Registrars().push_back(registrar); }
};

// The exit status the program returns; a command's callback sets it (0 unless set).
int& ExitStatus();

}  // namespace trevlo::kit
