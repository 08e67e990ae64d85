#pragma once

#include <nlohmann/json.hpp>

#include "formats/identity_record.h"

namespace trevlo::json {

// An identity record's fields for --json, under their record names in snake_case (model_name,
// major_version, ...; the format's Version is record_version, Revison revision), text fields as
// text (up to their first NUL; a character field that holds NUL as null), numbers as numbers,
// and its 64 bytes in hex as data.
nlohmann::ordered_json IdentityRecordJson(const formats::IdentityRecord& record);

}  // namespace trevlo::json
