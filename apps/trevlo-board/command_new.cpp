// trevlo-board new DIR [--from BOARD.toml]
#include <iostream>
#include <string>

#include "board/board_instance.h"
#include "board_commands.h"

namespace trevlo::board_app {
namespace {

struct NewOptions {
  std::string dir;
  std::string from;
};

void RunNew(const NewOptions& options) {
  const std::string from = options.from.empty() ? TREVLO_EXAMPLE_BOARD : options.from;
  std::string error;
  if (!board::CreateBoardInstance(options.dir, from, error)) {
    std::cerr << "trevlo-board new: " << error << '\n';
    ExitStatus() = 1;
    return;
  }
  std::cout << "board created in " << options.dir << '\n';
}

const Registration registration([](CLI::App& app) {
  auto options = std::make_shared<NewOptions>();
  CLI::App* command = app.add_subcommand(
      "new", "Make a board instance directory (its description, state files and drive C)");
  command->add_option("DIR", options->dir, "The directory to create (new or empty)")->required();
  command->add_option("--from", options->from,
                      "The board file to copy (default: the bundled example board)");
  command->callback([options] { RunNew(*options); });
});

}  // namespace
}  // namespace trevlo::board_app
