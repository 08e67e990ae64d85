#include "tool_run.h"

#include <iostream>

namespace trevlo::app {

int RunFlashRequest(host::HostPlatform&, std::span<const std::string> argv) {
  // The tool's run sequence is not part of this build yet; nothing is read or written.
  std::cerr << "trevlo: the board could be opened (drive C, this program as " << argv[0]
            << "), but this build cannot run the flash request yet\n";
  return 1;
}

}  // namespace trevlo::app
