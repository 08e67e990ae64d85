// trevlo-board new DIR [--from BOARD.toml]
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "base/shown_text.h"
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

// The example boards installed beside this program: PREFIX/share/trevlo/boards for
// PREFIX/bin/trevlo-board, wherever the package was unpacked (the build puts a copy beside
// its programs too). No path of the machine the program was built on is compiled in.
std::filesystem::path InstalledBoards() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path().parent_path() / TREVLO_INSTALLED_BOARDS;
}

// The board file to make the board from: --from as given when it names a file; a bare name
// that is no file here (demo.toml) among the installed example boards, said on standard
// error; without --from the installed example.toml.
std::string BoardFile(const NewOptions& options) {
  std::error_code ec;
  if (options.from.empty())
    return (InstalledBoards() / "example.toml").string();
  const std::filesystem::path from(options.from);
  if (std::filesystem::exists(from, ec) || from.has_parent_path())
    return options.from;
  const std::filesystem::path installed = InstalledBoards() / from;
  if (!std::filesystem::is_regular_file(installed, ec))
    return options.from;
  std::cerr << "trevlo-board: no " << base::Shown(options.from, isatty(STDERR_FILENO) == 1)
            << " in the current folder: using the installed example board " << installed.string()
            << '\n';
  return installed.string();
}

void RunNew(const NewOptions& options) {
  const std::string from = BoardFile(options);
  if (const base::Status made = board::instance::CreateBoardInstance(options.dir, from); !made) {
    ExitStatus() = json::Failure("trevlo-board", made.error(), options.json);
    return;
  }
  if (options.json) {
    ExitStatus() = json::PrintObject({{"board_dir", options.dir}, {"board_file", from}});
    return;
  }
  std::cout << "board created in " << base::Shown(options.dir, isatty(STDOUT_FILENO) == 1) << '\n';
}

const Registration registration([](CLI::App& app) {
  auto options = std::make_shared<NewOptions>();
  CLI::App* command = app.add_subcommand(
      "new", "Make a board instance directory (its description, state files and drive C)");
  command->add_option("DIR", options->dir, "The directory to create (new or empty)")->required();
  command->add_option("--from", options->from,
                      "The board file to copy; a name that is no file here, among the installed "
                      "example boards (default: the installed example.toml)");
  command->add_flag("--json", options->json, "One JSON object instead of the line");
  command->callback([options] {
    options->json = options->json || JsonBeforeCommand();
    RunNew(*options);
  });
});

}  // namespace
}  // namespace trevlo::board_app
