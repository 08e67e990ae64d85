#pragma once

#include <optional>

#include "platform/processor.h"

namespace trevlo::board::devices {

// The registers of the SMI being raised, for the firmware's SMI handler: set for the time
// the trigger's port write is dispatched, empty otherwise (a plain OUT to the SMI command
// port carries no call block).
class SmiLatch {
 public:
  const platform::SmiTrigger* active() const { return active_ ? &*active_ : nullptr; }
  void Set(const platform::SmiTrigger& trigger) { active_ = trigger; }
  void Clear() { active_.reset(); }

 private:
  std::optional<platform::SmiTrigger> active_;
};

}  // namespace trevlo::board::devices
