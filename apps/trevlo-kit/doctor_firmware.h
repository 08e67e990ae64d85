#pragma once

#include "host/readiness_check.h"
#include "platform/platform.h"

namespace trevlo::kit {

// What the run's own code finds on `platform` (this machine's, opened as the var commands
// open it): the ACPI search and walk of firmware::AcpiTables, the FADT's SMI command port as
// firmware::VariableService takes it, and, when `askHandler`, one read-only GetVariable of the
// flash request through the SMI, to tell whether a handler answers. Reads physical memory; the
// only write is the SMI's command byte.
host::FirmwareFindings FindFirmware(platform::Platform& platform, bool askHandler);

}  // namespace trevlo::kit
