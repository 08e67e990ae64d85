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

// The texts the platform identity renders: the model name without leading and trailing blanks
// and then without trailing dots ("  MODEL X1.." gives "MODEL X1"),
// the version "L2.05" or "L2.05A" (the revision letter unless '0' or NUL), the date
// "2013/01/09".
std::string ModelText(const formats::IdentityRecord& record);
std::string VersionText(const formats::IdentityRecord& record);
std::string DateText(const formats::IdentityRecord& record);

}  // namespace trevlo::board::fw
