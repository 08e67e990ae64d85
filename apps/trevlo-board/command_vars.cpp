// trevlo-board vars DIR
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/shown_text.h"
#include "board/fw/variable_store.h"
#include "board/instance/virtual_board.h"
#include "board_commands.h"
#include "json/output.h"

namespace trevlo::board_app {
namespace {

// "NV+BS+RT" for the attribute bits a variable has.
std::string AttributeNames(std::uint32_t attributes) {
  // The table's order fixes the order of the names: the last two bits alone give "BS+RT", whatever
  // their numeric values. No known bit gives an empty string, and bits outside the table add
  // nothing to the text.
  const std::pair<std::uint32_t, const char*> bits[] = {
      {board::fw::kVariableNonVolatile, "NV"},
      {board::fw::kVariableBootServiceAccess, "BS"},
      {board::fw::kVariableRuntimeAccess, "RT"},
  };
  std::string text;
  for (const auto& [bit, name] : bits) {
    if ((attributes & bit) != 0)
      text += (text.empty() ? "" : "+") + std::string(name);
  }
  return text;
}

struct VarsOptions {
  std::string dir;
  bool json = false;
};

// The raw "attributes" number goes out beside the names, so a bit that AttributeNames does not
// know can still be seen. The totals come from the store itself, not from the sizes listed here.
nlohmann::ordered_json StoreJson(const board::fw::VariableStore& store) {
  nlohmann::ordered_json variables = nlohmann::ordered_json::array();
  for (const board::fw::StoredVariable& v : store.variables()) {
    variables.push_back({{"name", board::fw::NameText(v.name)},
                         {"guid", v.guid.ToString()},
                         {"attributes", v.attributes},
                         {"attribute_names", AttributeNames(v.attributes)},
                         {"size", v.data.size()}});
  }
  return {{"variables", variables},
          {"count", store.variables().size()},
          {"used", store.usedBytes()},
          {"capacity", store.capacity()},
          {"write_protected", store.writeProtected()}};
}

void RunVars(const VarsOptions& options) {
  const auto opened = board::instance::VirtualBoard::Open(options.dir, board::BoardAccess::kRead);
  if (!opened) {
    ExitStatus() = json::Failure("trevlo-board", opened.error(), options.json);
    return;
  }
  const std::unique_ptr<board::instance::VirtualBoard>& board = *opened;
  const board::fw::VariableStore& store = board->firmware().variables();
  if (options.json) {
    ExitStatus() = json::PrintObject(StoreJson(store));
    return;
  }
  for (const board::fw::StoredVariable& v : store.variables()) {
    char attributes[16];
    std::snprintf(attributes, sizeof attributes, "0x%08X", v.attributes);
    std::cout << base::Shown(board::fw::NameText(v.name), isatty(STDOUT_FILENO) == 1) << ' '
              << v.guid.ToString() << ' ' << attributes << ' ' << AttributeNames(v.attributes)
              << ' ' << v.data.size() << (v.data.size() == 1 ? " byte\n" : " bytes\n");
  }
  std::cout << store.variables().size() << " variable(s), " << store.usedBytes() << " of "
            << store.capacity() << " bytes used"
            << (store.writeProtected() ? ", write-protected" : "") << '\n';
}

const Registration registration([](CLI::App& app) {
  auto options = std::make_shared<VarsOptions>();
  CLI::App* command = app.add_subcommand(
      "vars", "List the firmware's variable store: name, GUID, attributes, size");
  command->add_option("DIR", options->dir, "The board instance directory")->required();
  command->add_flag("--json", options->json, "One JSON object instead of the lines");
  command->callback([options] {
    options->json = options->json || JsonBeforeCommand();
    RunVars(*options);
  });
});

}  // namespace
}  // namespace trevlo::board_app
