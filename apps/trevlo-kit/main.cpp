// trevlo-kit: hardware, firmware and toolkit commands on a board.
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/command_words.h"
#include "cli/empty_values.h"
#include "host/hardware_opt_in.h"
#include "kit_output.h"
#include "kit_registry.h"

namespace trevlo::kit {

int& ExitStatus() {
  static int status = 0;
  return status;
}

}  // namespace trevlo::kit

int main(int argc, char** argv) {
  using namespace trevlo;
  CLI::App app{
      "trevlo-kit: hardware, firmware and toolkit commands on a board: a virtual board with "
      "--board, else the machine it runs on (as root, with --allow-hardware)"};
  app.set_version_flag("--version", "trevlo-kit " TREVLO_VERSION);
  kit::GlobalOptions options;
  for (int i = 1; i < argc; ++i)
    options.commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
  // An empty value (a script's unset variable) must not fall back to this machine.
  app.add_option("--board", options.boardDir, "Run on the virtual board in this directory")
      ->check([](const std::string& dir) {
        return dir.empty() ? std::string("an empty value names no board directory") : "";
      });
  app.add_option("--trace", options.traceFile,
                 "Write every port, memory and MSR access of the virtual board here");
  app.add_flag(std::string(host::HardwareOptIn::kOption), options.allowHardware,
               "Without --board: allow access to this machine's hardware (or set "
               "TREVLO_ALLOW_HARDWARE=1); without it the command says what it would do and "
               "ends with status 1");
  app.add_flag("--efivarfs", options.efivarfs,
               "Without --board: reach firmware variables through the kernel's efivarfs "
               "instead of the firmware's SMI");
  app.add_flag("--verbose", options.verbose,
               "Without --board: show which access methods are tried and every access the "
               "kernel refuses");
  app.add_flag_callback(
      "--json", [] { kit::JsonOutput() = true; },
      "One JSON object on standard output instead of the command's text; a failure as "
      "{\"error\":...}");
  // The program's own options may follow the command too ("pci read 00:00.0 0 --json").
  app.fallthrough();
  app.require_subcommand(1);
  // A command's options and subcommands are made when the command line reaches it (before its
  // own arguments are read), with the rules every option of the program follows.
  const bool allCommands = cli::AsksForCommandDefinitions(argc, argv);
  for (const kit::Registrar& registrar : base::Registrars<kit::Registrar>()) {
    CLI::App* command = app.add_subcommand(registrar.name, registrar.description);
    const auto define = [&app, &options, command, make = registrar.define] {
      make(*command, options);
      cli::RefuseEmptyValues(*command);
      cli::NameGlobalOptionsInLeafHelp(app);
    };
    if (allCommands)
      define();
    else
      command->preparse_callback([define](std::size_t) { define(); });
  }
  cli::NameGlobalOptionsInLeafHelp(app);
  if (cli::PrintCommandDefinitions(app, "trevlo-kit", argc, argv))
    return 0;
  if (const std::optional<int> status = cli::Parse(app, "trevlo-kit", argc, argv))
    return *status;
  return kit::FlushJson(kit::ExitStatus());
}
