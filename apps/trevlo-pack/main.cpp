// trevlo-pack: builds and inspects Trevlo flash packages and makes test firmware images.
// Exit status: 0 done, 1 refused or failed (inspect: the package is unusable), 2 bad usage.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/command_line.h"
#include "cli/command_words.h"
#include "commands.h"
#include "json/output.h"

namespace {

// A command's outcome under --json: its text moved to standard error, then the one object.
int Reported(int status, const trevlo::pack::CommandReport& report) {
  using namespace trevlo;
  if (status != 0)
    return json::Failure("trevlo-pack", report.refusal.empty() ? "failed" : report.refusal, true,
                         status);
  return json::PrintObject(report.facts);
}

// What the commands' callbacks read and leave: --json, and the command's exit status.
struct Outcome {
  bool asJson = false;
  int status = 0;
};

void AddBuildCommand(CLI::App& app, trevlo::pack::BuildOptions& build, Outcome& outcome) {
  using namespace trevlo::pack;
  CLI::App* buildCommand =
      app.add_subcommand("build", "Package a firmware image behind the tool's executable");
  buildCommand->add_option("--tool", build.tool, "The tool's executable (the program image)")
      ->required();
  buildCommand->add_option("--image", build.image, "The firmware image to package")->required();
  buildCommand
      ->add_option("--base-name", build.baseName,
                   "Name for the tool's copy in a drive's root (up to 8 characters are used)")
      ->required();
  buildCommand->add_option("--capsule-guid", build.capsuleGuid,
                           "The capsule GUID (default: the Trevlo package GUID)");
  buildCommand->add_option("--flags", build.flags, "The capsule header's Flags (default 0)");
  buildCommand->add_option("-o,--output", build.output, "The package to write")->required();
  CLI::Option* sign = buildCommand->add_option(
      "--sign", build.signingKey, "Sign the image with this private key (PEM, no passphrase)");
  CLI::Option* cert = buildCommand->add_option(
      "--cert", build.certificate,
      "The signer's certificate (PEM), with the chain above it if any, all put in the "
      "signature");
  CLI::Option* count = buildCommand->add_option(
      "--monotonic-count", build.monotonicCount,
      "The monotonic count the signature covers (default 0, no rollback protection); a board "
      "flashes no count below the last it flashed, and an equal one only for the same image");
  sign->needs(cert);
  cert->needs(sign);
  count->needs(sign);
  buildCommand->callback([&build, &outcome] {
    CommandReport report;
    outcome.status = outcome.asJson
                         ? Reported(RunBuild(build, std::cerr, std::cerr, &report), report)
                         : RunBuild(build, std::cout, std::cerr);
  });
}

// The package and the --verify certificates of inspect.
struct InspectOptions {
  std::string package;
  std::string verify;
};

void AddInspectCommand(CLI::App& app, InspectOptions& inspect, Outcome& outcome) {
  using namespace trevlo::pack;
  CLI::App* inspectCommand =
      app.add_subcommand("inspect", "Show a package as the tool finds it; exit 1 if unusable");
  inspectCommand->add_option("package", inspect.package, "The package")->required();
  inspectCommand->add_option(
      "--verify", inspect.verify,
      "Check the package's signature as a board that trusts these certificates (PEM) does");
  inspectCommand->callback([&inspect, &outcome] {
    outcome.status =
        RunInspect(inspect.package, inspect.verify, outcome.asJson, std::cout, std::cerr);
  });
}

void AddImageCommand(CLI::App& app, trevlo::pack::ImageOptions& image, Outcome& outcome) {
  using namespace trevlo::pack;
  CLI::App* imageCommand = app.add_subcommand(
      "image", "Make a test firmware image (0xFF-filled) holding an identity record");
  CLI::Option* record =
      imageCommand->add_option("--record", image.recordSource, "An identity record source text");
  for (CLI::Option* field :
       {imageCommand->add_option("--model", image.model, "The model name (up to 32 characters)"),
        imageCommand->add_option("--version", image.version, "The project version: L2.05, L2.05A"),
        imageCommand->add_option("--date", image.date, "The firmware date: 2026/12/01")})
    record->excludes(field);
  imageCommand->add_option("--min", image.minimum,
                           "The lowest version accepted as an update, MAJOR.MINOR (default 0.00)");
  imageCommand->add_option("--size", image.size,
                           "The image size, as 131072, 0x20000 or 128K (default)");
  imageCommand->add_option("-o,--output", image.output, "The image to write")->required();
  imageCommand->callback([&image, &outcome] {
    CommandReport report;
    outcome.status = outcome.asJson
                         ? Reported(RunImage(image, std::cerr, std::cerr, &report), report)
                         : RunImage(image, std::cout, std::cerr);
  });
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"trevlo-pack: build and inspect Trevlo flash packages"};
  app.set_version_flag("--version", "trevlo-pack " TREVLO_VERSION);
  app.require_subcommand(1);
  Outcome outcome;
  // Before or after the command, like every program's --json.
  app.add_flag("--json", outcome.asJson,
               "One JSON object on standard output instead of the text (which goes to standard "
               "error); a failure as {\"error\":...}");
  app.fallthrough();

  trevlo::pack::BuildOptions build;
  AddBuildCommand(app, build, outcome);
  InspectOptions inspect;
  AddInspectCommand(app, inspect, outcome);
  trevlo::pack::ImageOptions image;
  AddImageCommand(app, image, outcome);

  trevlo::cli::NameGlobalOptionsInLeafHelp(app);
  if (trevlo::cli::PrintCommandDefinitions(app, "trevlo-pack", argc, argv))
    return 0;
  if (const std::optional<int> parsed = trevlo::cli::Parse(app, "trevlo-pack", argc, argv))
    return *parsed;
  return outcome.status;
}
