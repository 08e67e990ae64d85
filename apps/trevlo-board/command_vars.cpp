// trevlo-board vars DIR
#include <cstdio>
#include <iostream>
#include <string>

#include "board/variable_store.h"
#include "board/virtual_board.h"
#include "board_commands.h"

namespace trevlo::board_app {
namespace {

// "NV+BS+RT" for the attribute bits a variable has.
std::string AttributeNames(std::uint32_t attributes) {
  const std::pair<std::uint32_t, const char*> bits[] = {
      {board::kVariableNonVolatile, "NV"},
      {board::kVariableBootServiceAccess, "BS"},
      {board::kVariableRuntimeAccess, "RT"},
  };
  std::string text;
  for (const auto& [bit, name] : bits) {
    if ((attributes & bit) != 0)
      text += (text.empty() ? "" : "+") + std::string(name);
  }
  return text;
}

void RunVars(const std::string& dir) {
  std::string error;
  const auto board = board::VirtualBoard::Open(dir, error, board::BoardAccess::kRead);
  if (!board) {
    std::cerr << "trevlo-board vars: " << error << '\n';
    ExitStatus() = 1;
    return;
  }
  const board::VariableStore& store = board->firmware().variables();
  for (const board::StoredVariable& v : store.variables()) {
    char attributes[16];
    std::snprintf(attributes, sizeof attributes, "0x%08X", v.attributes);
    std::cout << board::NameText(v.name) << ' ' << v.guid.ToString() << ' ' << attributes << ' '
              << AttributeNames(v.attributes) << ' ' << v.data.size()
              << (v.data.size() == 1 ? " byte\n" : " bytes\n");
  }
  std::cout << store.variables().size() << " variable(s), " << store.usedBytes() << " of "
            << store.capacity() << " bytes used"
            << (store.writeProtected() ? ", write-protected" : "") << '\n';
}

const Registration registration([](CLI::App& app) {
  auto dir = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "vars", "List the firmware's variable store: name, GUID, attributes, size");
  command->add_option("DIR", *dir, "The board instance directory")->required();
  command->callback([dir] { RunVars(*dir); });
});

}  // namespace
}  // namespace trevlo::board_app
