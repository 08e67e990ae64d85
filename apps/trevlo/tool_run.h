#pragma once

#include <span>
#include <string>

#include "host/host_platform.h"

namespace trevlo::app {

// Runs the tool's flash request on the opened board with the DOS command line `argv`
// (argv[0] the program's DOS path). A run that stored the request ends in the kernel's
// restart and does not come back; when it does come back from the restart (the kernel
// refused it), the answer is 1 and platform.hostBios() tells why. Otherwise the tool's own
// exit status.
int RunFlashRequest(host::HostPlatform& platform, std::span<const std::string> argv);

}  // namespace trevlo::app
