#include "tool_run.h"

#include "tool/tool_entry.h"

namespace trevlo::app {

int RunFlashRequest(host::HostPlatform& platform, std::span<const std::string> argv,
                    tool::ToolRunMode mode) {
  const tool::ToolOutcome outcome = tool::RunTool(platform, argv, mode);
  // Still here after the restart: the request is stored, but the machine did not go down.
  if (outcome.restarted)
    return 1;
  return outcome.exitStatus;
}

}  // namespace trevlo::app
