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

// Each command lives in its own file and registers itself at start-up: its name and the
// description the program's help lists, and what makes its options and subcommands, given
// the command's own app. That is called only for the command a command line reaches (and for
// every command when the program is asked for its command definitions), so that a program
// start does not make every command's options:
//   static const kit::Registration registration({"pci", "PCI configuration space", AddPci});
struct Registrar {
  const char* name;
  const char* description;
  void (*define)(CLI::App& command, const GlobalOptions& options);
};

using Registration = base::Registration<Registrar>;

// The exit status the program returns; a command's callback sets it (0 unless set).
int& ExitStatus();

}  // namespace trevlo::kit
