#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

// Where the first identity record with a valid checksum begins in `bytes`, searched byte by
// byte from the start as the system searches the firmware area.
std::optional<std::size_t> FindIdentityRecord(std::span<const std::uint8_t> bytes);

// The model name as the platform identity renders it: without leading and trailing blanks
// and then without trailing dots ("  MODEL X1.." gives "MODEL X1"). The version and date
// texts are the record's own (IdentityRecord::VersionText, DateText).
std::string ModelText(const formats::IdentityRecord& record);

}  // namespace trevlo::board::fw
