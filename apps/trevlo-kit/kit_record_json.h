#pragma once

#include "formats/identity_record.h"
#include "kit_output.h"

namespace trevlo::kit {

// An identity record's fields for --json, under their record names (ModelName, MajorVersion,
// ...), text fields as text (up to their first NUL), numbers as numbers, and its 64 bytes.
Json RecordJson(const formats::IdentityRecord& record);

}  // namespace trevlo::kit
