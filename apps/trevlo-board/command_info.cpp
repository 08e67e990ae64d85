// trevlo-board info DIR [--json]
#include <unistd.h>

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/shown_text.h"
#include "board/board.h"
#include "board_commands.h"
#include "json/output.h"

namespace trevlo::board_app {
namespace {

// Opens the board directory with read access, takes its facts and prints them as one "key: value"
// line each or as a single JSON object. The static registration at the end adds the subcommand,
// and its callback runs RunInfo on the parsed options. A failed open goes through json::Failure,
// whose result becomes the exit status.
struct InfoOptions {
  std::string dir;
  bool json = false;
};

// Facts a board may lack (null then), and the kinds that repeat ([] when there is none).
constexpr const char* kOptionalFacts[] = {"board", "trusted_certificate", "monotonic_count"};
constexpr const char* kListFacts[] = {"image", "pci", "msr"};

// The facts as one JSON object: each under its key with spaces as underscores, those of a
// kind that repeats gathered into an array.
nlohmann::ordered_json FactsJson(const std::vector<board::BoardFact>& facts) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const char* key : kOptionalFacts)
    object[key] = nullptr;
  for (const board::BoardFact& fact : facts) {
    std::string key = fact.key;
    for (char& c : key)
      c = c == ' ' ? '_' : c;
    if (fact.list)
      object[key].push_back(fact.data);
    else
      object[key] = fact.data;
  }
  for (const char* key : kListFacts) {
    if (!object.contains(key))
      object[key] = nlohmann::ordered_json::array();
  }
  return object;
}

void RunInfo(const InfoOptions& options) {
  const auto opened = board::Board::Open(options.dir, board::BoardAccess::kRead);
  if (!opened) {
    ExitStatus() = json::Failure("trevlo-board", opened.error(), options.json);
    return;
  }
  const std::unique_ptr<board::Board>& board = *opened;
  if (options.json) {
    ExitStatus() = json::PrintObject(FactsJson(board->Facts()));
    return;
  }
  // The facts hold texts of the board file and its records: escaped on a terminal.
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  for (const board::BoardFact& fact : board->Facts()) {
    std::cout << fact.key << ": " << base::Shown(fact.value, terminal) << '\n';
  }
}

const Registration registration([](CLI::App& app) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand("info", "Show what a board is, one fact a line");
  command->add_option("DIR", options->dir, "The board instance directory")->required();
  command->add_flag("--json", options->json, "One JSON object instead of the lines");
  command->callback([options] {
    options->json = options->json || JsonBeforeCommand();
    RunInfo(*options);
  });
});

}  // namespace
}  // namespace trevlo::board_app
