// trevlo-board: make virtual boards and run on them.
#include "board_commands.h"
#include "cli/command_line.h"
#include "cli/command_words.h"

namespace trevlo::board_app {

// Collects the registered subcommands into one app; parsing runs the chosen callback, whose status
// main returns. CLI11_PARSE itself returns from main early on a parse error, --help or --version.
int& ExitStatus() {
  static int status = 0;
  return status;
}

bool& JsonBeforeCommand() {
  static bool json = false;
  return json;
}

}  // namespace trevlo::board_app

int main(int argc, char** argv) {
  using namespace trevlo;
  CLI::App app{"trevlo-board: make virtual boards and run on them"};
  app.set_version_flag("--version", "trevlo-board " TREVLO_VERSION);
  app.require_subcommand(1);
  // Before or after the command, like every program's --json.
  app.add_flag("--json", board_app::JsonBeforeCommand(),
               "One JSON object on standard output for any command (also after it)");
  for (const board_app::Registrar registrar : base::Registrars<board_app::Registrar>())
    registrar(app);
  if (cli::PrintCommandDefinitions(app, "trevlo-board", argc, argv))
    return 0;
  if (const std::optional<int> status = cli::Parse(app, "trevlo-board", argc, argv))
    return *status;
  return board_app::ExitStatus();
}
