#include "trevlo/trevlo_command_line.h"

#include "cli/empty_values.h"

#include <CLI/CLI.hpp>

#include "cli/command_line.h"
#include "cli/command_words.h"
#include "host/hardware_opt_in.h"

namespace trevlo::app {

bool TrevloWantsJson(int argc, const char* const* argv) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--json")
      return true;
    if (argument == "--" || !argument.starts_with("--"))
      return false;
  }
  return false;
}

base::Result<TrevloCommandLine> ParseTrevloCommandLine(int argc, const char* const* argv) {
  TrevloCommandLine line;
  CLI::App app{
      "trevlo: stores the packaged firmware's flash request on the board it runs on and "
      "restarts it. The tool's own options (/C, /X, /ME, /ALL, /GBE, /HOLE, /PEL, /?) follow "
      "these.",
      "trevlo"};
  app.prefix_command();
  app.set_version_flag("--version", "trevlo " TREVLO_VERSION);
  app.add_flag(std::string(host::HardwareOptIn::kOption), line.options.allowHardware,
               "Allow access to this machine's hardware (or set TREVLO_ALLOW_HARDWARE=1); "
               "without it trevlo says what it would do and ends with status 1");
  app.add_option("--drive-root", line.options.driveRoot,
                 "The directory that is drive C (default: the mount point of the FAT file "
                 "system holding the current directory)");
  app.add_flag("--efivarfs", line.options.efivarfs,
               "Store the request through the kernel's efivarfs instead of the firmware's SMI, "
               "for UEFI boards whose firmware answers no SMI");
  app.add_flag("--json", line.json,
               "Before the restart, print one JSON line with the flash request stored (with "
               "--dry-run: the request it would store)");
  app.add_flag("--dry-run", line.dryRun,
               "Make every check and the copy decision, then say what the run would copy, "
               "store and restart instead of doing it: no file, variable, CMOS register or "
               "MSR is written, no SMI raised, no restart");
  app.add_flag("--on-battery", line.onBattery,
               "Run although the machine runs on battery with no AC adapter online, or its "
               "battery is below 25 %; without it trevlo refuses with one line");
  app.add_flag("--verbose", line.options.verbose,
               "Show which access methods are tried and every access the kernel refuses");

  // The build's request for the command definitions (completion, man page); the tool's own
  // DOS-style options are offered beside trevlo's.
  if (argc == 2 && argv[1] != nullptr &&
      (std::string_view(argv[1]) == "--command-words" ||
       std::string_view(argv[1]) == "--command-manual")) {
    line.help = true;
    line.helpText =
        std::string_view(argv[1]) == "--command-words"
            ? cli::CommandWords(app,
                                {{"", {"/C", "/X", "/ME", "/ALL", "/GBE", "/HOLE", "/PEL", "/?"}}})
            : cli::CommandManual(app, "trevlo");
    return line;
  }
  std::vector<std::string> args;
  for (int i = argc - 1; i >= 1; --i)
    args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  try {
    trevlo::cli::RefuseEmptyValues(app);
    std::vector<std::string> split = trevlo::cli::SplitEmptyAssignments(
        app, std::vector<std::string>(args.rbegin(), args.rend()));
    args.assign(split.rbegin(), split.rend());
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    line.help = true;
    line.helpText = app.help();
    return line;
  } catch (const CLI::CallForVersion&) {
    line.help = true;
    line.helpText = "trevlo " TREVLO_VERSION "\n";
    return line;
  } catch (const CLI::ParseError& failure) {
    return base::Result<TrevloCommandLine>::Failure(
        cli::UsageError(app, "trevlo", failure, argc, argv));
  }
  line.dosArguments = app.remaining();
  if (!line.dosArguments.empty()) {
    const std::string& first = line.dosArguments.front();
    if (first == "--") {
      line.dosArguments.erase(line.dosArguments.begin());
    } else if (first.rfind("--", 0) == 0) {
      // A mistyped own option must not slip through as one of the tool's.
      return base::Result<TrevloCommandLine>::Failure(
          "unknown option " + first +
          " (the tool's own options begin with \"/\"; 'trevlo --help' lists trevlo's)");
    }
  }
  return line;
}

}  // namespace trevlo::app
