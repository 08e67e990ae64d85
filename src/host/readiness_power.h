#pragma once

#include <string>

#include "host/access_methods.h"

namespace trevlo::host {

// Whether this machine's power supply may carry a flash, from /sys/class/power_supply: a
// flash cut short by a power loss can leave the board unable to start.
struct PowerCheck {
  // True when a flash should not start: on battery with no AC adapter online, or a battery
  // below kLowestCapacity percent.
  bool refused = false;
  // Why it is refused and how to go on (one sentence, no ending stop); otherwise what was
  // found ("AC online", "no battery").
  std::string text;

  static constexpr int kLowestCapacity = 25;
};

// Reads the power supplies below context's root. Batteries of devices (scope "Device": a
// mouse, a keyboard) are not the machine's and are passed over; a machine without a battery
// passes. Reads files only.
PowerCheck CheckPowerSupply(ProbeContext& context);

}  // namespace trevlo::host
