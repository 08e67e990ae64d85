#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace trevlo::tool {

// How a run of the tool ended: with an exit status back to DOS, or in the warm restart
// (the successful run, which on a real machine never returns).
struct ToolOutcome {
  bool restarted = false;
  int exitStatus = 0;  // when not restarted
  // A dry run that went through every step: the flash request data it would have stored.
  std::vector<std::uint8_t> dryRunRequest;

  static ToolOutcome Exit(int status) { return {false, status, {}}; }
  static ToolOutcome Restart() { return {true, 0, {}}; }
};

// How the run treats the board.
struct ToolRunMode {
  // Every check and the copy decision are made as in a real run, but in place of each
  // write a line on standard output says what it would do: where the copy would go, the
  // request's bytes, the restart. No file, variable or model-specific register is written,
  // no SMI is raised and the machine is not restarted. A run that would have gone ahead
  // ends with status 0 (and dryRunRequest); any other ends with the real run's line and
  // status.
  bool dryRun = false;
  // Told the flash request's data once it is stored, before the "pause" and the restart (in
  // a dry run: once every step would have gone ahead), so that a caller can record what the
  // machine was asked to flash. May be empty.
  std::function<void(std::span<const std::uint8_t>)> requestStored;
};

// The tool: one run of the flash request on `platform`, with the DOS command line `argv`
// (argv[0] the executable's own path as DOS passes it, normally with its drive letter; the
// options behind it). Prints the banner and its messages on the platform's console and
// standard output.
//
// Exit status 1 after every failure, after the usage text, and (silently) when the running
// firmware carries no valid identity record. A run that stored the flash request ends in
// the warm restart through the platform's BIOS.
ToolOutcome RunTool(platform::Platform& platform, std::span<const std::string> argv,
                    ToolRunMode mode = {});

}  // namespace trevlo::tool
