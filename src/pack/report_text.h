#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/identity_record.h"

// How trevlo-pack shows values from files in its reports.
namespace trevlo::pack {

// "0x" and upper-case hexadecimal digits.
std::string Hex(std::uint64_t value);

// Text with every byte outside printable ASCII (and the backslash) shown as \xNN, so that
// bytes from a file cannot garble the report.
std::string Printable(std::string_view text);

// An identity record's model, version, date and minimum: model "TR-B450 PRO", version L2.05,
// date 2026/12/01, minimum 1.00.
std::string RecordSummary(const formats::IdentityRecord& record);

}  // namespace trevlo::pack
