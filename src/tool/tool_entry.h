#pragma once

#include <span>
#include <string>

#include "platform/platform.h"

namespace trevlo::tool {

// How a run of the tool ended: with an exit status back to DOS, or in the warm restart
// (the successful run, which on a real machine never returns).
struct ToolOutcome {
  bool restarted = false;
  int exitStatus = 0;  // when not restarted

  static ToolOutcome Exit(int status) { return {false, status}; }
  static ToolOutcome Restart() { return {true, 0}; }
};

// The tool: one run of the flash request on `platform`, with the DOS command line `argv`
// (argv[0] the executable's own path as DOS passes it, normally with its drive letter; the
// options behind it). Prints the banner and its messages on the platform's console and
// standard output.
//
// Exit status 1 after every failure, after the usage text, and (silently) when the running
// firmware carries no valid identity record. A run that stored the flash request ends in
// the warm restart through the platform's BIOS.
ToolOutcome RunTool(platform::Platform& platform, std::span<const std::string> argv);

}  // namespace trevlo::tool
