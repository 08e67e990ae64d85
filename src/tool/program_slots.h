#pragma once

#include <memory>

#include "base/option_list.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "hw/hardware_access.h"

namespace trevlo::tool {

// The four program-wide objects of a run, each in its slot: empty at the start, filled in
// this order as the run gets to them, and released together by CleanUp. The hardware
// access object must stand in its slot before the platform identity object is made, which
// reaches memory and PCI configuration space through it.
struct ProgramSlots {
  std::unique_ptr<hw::HardwareAccess> hardwareAccess;
  std::unique_ptr<firmware::PlatformIdentity> platformIdentity;
  std::unique_ptr<base::OptionList> optionList;
  std::unique_ptr<firmware::VariableService> variableService;

  // Releases each slot that holds an object: the option list, the variable service, the
  // platform identity, the hardware access. Nothing in the hardware is undone (A20, the FS
  // limit and the AMD register bit stay as set).
  void CleanUp();
};

}  // namespace trevlo::tool
