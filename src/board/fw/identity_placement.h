#pragma once

#include <optional>

#include "board/description/firmware_description.h"
#include "formats/identity_record.h"

namespace trevlo::board::fw {

// The running firmware's identity record as the board file gives it: from the fields, or
// from the record read out of its source text (`fromSource`), whose minimum versions come
// from the fields all the same (a source has none). The checksum is made right, or wrong by
// one when the board file asks for a broken record.
formats::IdentityRecord BuildIdentityRecord(
    const description::IdentityDesc& desc,
    const std::optional<formats::IdentityRecord>& fromSource);

}  // namespace trevlo::board::fw
