#pragma once

#include <nlohmann/json.hpp>

#include "formats/identity_record.h"

namespace trevlo::json {

// An identity record's fields for --json, under their record names (ModelName, MajorVersion,
// ...), text fields as text (up to their first NUL), numbers as numbers, and its 64 bytes.
nlohmann::ordered_json IdentityRecordJson(const formats::IdentityRecord& record);

}  // namespace trevlo::json
