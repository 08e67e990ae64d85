// trevlo: the flash request tool on the real board it runs on (Linux, as root).
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/flash_request.h"
#include "host/host_platform.h"
#include "host/readiness_preflight.h"
#include "host/readiness_probe_system.h"
#include "json/flash_request_json.h"
#include "json/output.h"
#include "json/text_beside.h"
#include "session/host_session.h"
#include "tool_run.h"
#include "trevlo/trevlo_command_line.h"

namespace {

// What the run would do, told when the opt-in is missing.
std::string Intent(const trevlo::host::HostOptions& options, bool dryRun) {
  if (dryRun) {
    return "This would make a dry run of the flash request on this machine: read PCI "
           "configuration through ports 0xCF8-0xCFF and physical memory through /dev/mem to "
           "check the board, its firmware and the packaged image, and say what the run would "
           "copy, store and restart, writing none of it.";
  }
  return std::string(
             "This would run the flash request on this machine: read PCI configuration "
             "through ports 0xCF8-0xCFF and physical memory through /dev/mem (the firmware's "
             "identity record at 0xE0000-0x100208, the PCI configuration window, the ACPI "
             "tables) to check the board and its firmware, check the packaged image against "
             "it, copy this program to the root of drive C when needed, store the flash "
             "request in the UEFI variable ") +
         std::string(trevlo::formats::FlashRequest::kVariableName) + " " +
         (options.efivarfs ? "through efivarfs" : "through the firmware's SMI") +
         ", and restart the machine.";
}

// What the machine was asked to flash, as the one JSON object that fleet tools can collect:
// the `request` object of trevlo-board run --json. Flushed at once: the restart follows.
void PrintRequestObject(std::span<const std::uint8_t> request, bool dryRun) {
  trevlo::formats::FlashRequest fields;
  const bool decoded = trevlo::formats::FlashRequest::DecodeFields(request, fields);
  trevlo::json::PrintObject(
      {{"request", trevlo::json::FlashRequestJson(request, decoded ? &fields : nullptr)},
       {"dry_run", dryRun}});
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trevlo;
  base::Result<app::TrevloCommandLine> line = app::ParseTrevloCommandLine(argc, argv);
  if (!line) {
    return json::Failure("trevlo", line.error(), app::TrevloWantsJson(argc, argv),
                         json::kExitUsage);
  }
  if (line->help) {
    std::cout << line->helpText;
    return 0;
  }
  const bool asJson = line->json;
  json::TextBeside toolText;
  if (asJson)
    line->options.textOutput = &toolText;
  line->options.intent = Intent(line->options, line->dryRun);
  base::Result<std::unique_ptr<host::HostPlatform>> opened = host::OpenHostPlatform(line->options);
  if (!opened)
    return json::Failure("trevlo", opened.error(), asJson);
  const std::unique_ptr<host::HostPlatform>& platform = *opened;

  // Before the run touches anything: a flash on a failing power supply can leave the board
  // unable to start, and a request already stored is replaced.
  {
    host::ProbeSystem files(std::nullopt);
    host::ProbeContext context{files, line->options.systemRoot, platform->log()};
    const host::Preflight preflight = host::CheckBeforeRun(context, line->onBattery, line->dryRun);
    if (!preflight.refusal.empty())
      return json::Failure("trevlo", preflight.refusal + ".", asJson);
    for (const std::string& warning : preflight.warnings)
      std::cerr << "trevlo: warning: " << warning << "\n";
  }

  std::vector<std::string> dosArgv{platform->programPath()};
  dosArgv.insert(dosArgv.end(), line->dosArguments.begin(), line->dosArguments.end());
  tool::ToolRunMode mode;
  mode.dryRun = line->dryRun;
  bool printed = false;
  if (asJson)
    mode.requestStored = [dryRun = line->dryRun, &printed,
                          &toolText](std::span<const std::uint8_t> request) {
      toolText.flush();
      PrintRequestObject(request, dryRun);
      printed = true;
    };
  int status = app::RunFlashRequest(*platform, dosArgv, mode);
  std::cout.flush();
  toolText.flush();

  session::WarnAccessProblems("trevlo", platform->log(), std::cerr);
  if (platform->hostBios().restartAsked()) {
    // The run ended in the restart, but the kernel did not carry it out.
    std::cerr << "trevlo: " << platform->hostBios().restartFailure() << "\n";
    status = 1;
  }
  // A run that stored no request ends with its line (the tool's own, or the reason) as the
  // one object; one that did has printed its object already.
  if (asJson && !printed) {
    return json::Failure(
        "trevlo",
        toolText.LastLine().empty() ? "the run ended without a line" : toolText.LastLine(), true,
        status == 0 ? json::kExitFailure : status);
  }
  return status;
}
