#include "host/host_options.h"

namespace trevlo::host {

HostNeeds HostNeeds::Tool() {
  HostNeeds needs;
  // The run reads PCI configuration through 0xCF8-0xCFF from its first step; the SMI
  // command port is opened when the firmware's tables have named it.
  needs.portRanges = {{0xCF8, 8}};
  return needs;
}

}  // namespace trevlo::host
