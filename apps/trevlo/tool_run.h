#pragma once

#include <span>
#include <string>

#include "host/host_platform.h"
#include "tool/tool_entry.h"

namespace trevlo::app {

// Runs the tool's flash request on the opened board with the DOS command line `argv`
// (argv[0] the program's DOS path). A run that stored the request ends in the kernel's
// restart and does not come back; when it does come back from the restart (the kernel
// refused it), the answer is 1 and platform.hostBios() tells why. Otherwise the tool's own
// exit status (0 for a dry run that would have gone ahead).
int RunFlashRequest(host::HostPlatform& platform, std::span<const std::string> argv,
                    tool::ToolRunMode mode = {});

}  // namespace trevlo::app
