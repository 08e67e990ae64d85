#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "base/command_registry.h"

namespace trevlo::kit {

// Options that come before the command and hold for every command.
struct GlobalOptions {
  std::string boardDir;   // --board DIR: run on this virtual board
  std::string traceFile;  // --trace FILE: write every hardware access there (--board only)
  // Without --board the command runs on this machine's own hardware:
  bool allowHardware = false;  // --allow-hardware: the opt-in (or TREVLO_ALLOW_HARDWARE=1)
  bool efivarfs = false;       // --efivarfs: firmware variables through the kernel's efivarfs
  bool verbose = false;        // --verbose: the probe order and every refused access
  // The command as typed after the program's name, for the text that tells what a command
  // would do on this machine.
  std::string commandLine;
};

// Each command group lives in its own file and adds its subcommands to the app through a
// registrar it registers at start-up:
//   static const kit::Registration registration([](CLI::App& app, const GlobalOptions& o) {...});
using Registrar = void (*)(CLI::App& app, const GlobalOptions& options);

using Registration = base::Registration<Registrar>;

// The exit status the program returns; a command's callback sets it (0 unless set).
int& ExitStatus();

}  // namespace trevlo::kit
