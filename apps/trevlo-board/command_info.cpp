// trevlo-board info DIR [--json]
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "board/board.h"
#include "board_commands.h"
#include "json/failure.h"
#include "json/text.h"

namespace trevlo::board_app {
namespace {

struct InfoOptions {
  std::string dir;
  bool json = false;
};

// The facts as one JSON object: each under its key with spaces as underscores, those of a
// kind that repeats gathered into an array.
nlohmann::ordered_json FactsJson(const std::vector<board::BoardFact>& facts) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const board::BoardFact& fact : facts) {
    std::string key = fact.key;
    for (char& c : key)
      c = c == ' ' ? '_' : c;
    if (fact.list)
      object[key].push_back(fact.data);
    else
      object[key] = fact.data;
  }
  return object;
}

void RunInfo(const InfoOptions& options) {
  std::string error;
  const auto board = board::Board::Open(options.dir, error, board::BoardAccess::kRead);
  if (!board) {
    ExitStatus() = json::Failure("trevlo-board info", error, options.json);
    return;
  }
  if (options.json) {
    std::cout << json::Dump(FactsJson(board->Facts())) << '\n';
    return;
  }
  for (const board::BoardFact& fact : board->Facts()) {
    std::cout << fact.key << ": " << fact.value << '\n';
  }
}

const Registration registration([](CLI::App& app) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand("info", "Show what a board is, one fact a line");
  command->add_option("DIR", options->dir, "The board instance directory")->required();
  command->add_flag("--json", options->json, "One JSON object instead of the lines");
  command->callback([options] { RunInfo(*options); });
});

}  // namespace
}  // namespace trevlo::board_app
