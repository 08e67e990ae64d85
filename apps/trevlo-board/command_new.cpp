// trevlo-board new DIR [--from BOARD.toml]
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "board/instance/board_instance.h"
#include "board_commands.h"
#include "json/output.h"

namespace trevlo::board_app {
namespace {

struct NewOptions {
  std::string dir;
  std::string from;
  bool json = false;
};

// The example board a board is made from without --from: the one installed beside this
// program (PREFIX/share/trevlo/boards for PREFIX/bin/trevlo-board, wherever the package
// was unpacked), else the one in the source tree the program was built from.
std::string DefaultBoardFile() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path installed =
        self.parent_path().parent_path() / TREVLO_INSTALLED_BOARDS / "example.toml";
    if (std::filesystem::is_regular_file(installed, ec))
      return installed.string();
  }
  return TREVLO_EXAMPLE_BOARD;
}

void RunNew(const NewOptions& options) {
  const std::string from = options.from.empty() ? DefaultBoardFile() : options.from;
  std::string error;
  if (!board::instance::CreateBoardInstance(options.dir, from, error)) {
    ExitStatus() = json::Failure("trevlo-board", error, options.json);
    return;
  }
  if (options.json) {
    ExitStatus() = json::PrintObject({{"board_dir", options.dir}, {"board_file", from}});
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
  command->add_flag("--json", options->json, "One JSON object instead of the line");
  command->callback([options] { RunNew(*options); });
});

}  // namespace
}  // namespace trevlo::board_app
