/*
 * Gathers what may stop or merely accompany a run; the power check and the pending-request lookup
 * are independent, so one result can carry both a refusal and a warning.
 */
#include "host/readiness_preflight.h"

#include <filesystem>

#include "host/readiness_check.h"
#include "host/readiness_power.h"

namespace trevlo::host {

Preflight CheckBeforeRun(ProbeContext& context, bool onBattery, bool dryRun) {
  Preflight preflight;
  // With onBattery set, no supply is read, so the capacity limit is waived too.
  if (!onBattery) {
    if (const PowerCheck power = CheckPowerSupply(context); power.refused)
      preflight.refusal = power.text;
  }
  if (const std::optional<std::string> pending = PendingFlashRequest(context)) {
    preflight.warnings.push_back("a flash request is already pending (" +
                                 std::filesystem::path(*pending).filename().string() + "): " +
                                 (dryRun ? "a real run replaces it" : "this run replaces it"));
  }
  return preflight;
}

}  // namespace trevlo::host
