#pragma once

#include <span>
#include <string>

#include "host/host_platform.h"

namespace trevlo::app {

// Runs the tool's flash request on the opened board with the DOS command line `argv`
// (argv[0] the program's DOS path); the exit status.
int RunFlashRequest(host::HostPlatform& platform, std::span<const std::string> argv);

}  // namespace trevlo::app
