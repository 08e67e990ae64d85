// trevlo-board info DIR
#include <iostream>
#include <string>

#include "board/board.h"
#include "board_commands.h"

namespace trevlo::board_app {
namespace {

void RunInfo(const std::string& dir) {
  std::string error;
  const auto board = board::Board::Open(dir, error, board::BoardAccess::kRead);
  if (!board) {
    std::cerr << "trevlo-board info: " << error << '\n';
    ExitStatus() = 1;
    return;
  }
  for (const board::BoardFact& fact : board->Facts()) {
    std::cout << fact.key << ": " << fact.value << '\n';
  }
}

const Registration registration([](CLI::App& app) {
  auto dir = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand("info", "Show what a board is, one fact a line");
  command->add_option("DIR", *dir, "The board instance directory")->required();
  command->callback([dir] { RunInfo(*dir); });
});

}  // namespace
}  // namespace trevlo::board_app
