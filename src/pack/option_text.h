#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Parsers for the values of trevlo-pack's options. Each gives false (outputs unchanged) for
// text that does not have the documented form.
namespace trevlo::pack {

// An unsigned number as base::ParseNumber reads it (decimal, or hexadecimal after "0x"),
// optionally followed by K or M (KiB, MiB), up to `max`.
bool ParseByteCount(std::string_view text, std::uint64_t max, std::uint64_t& value);

// A project version as the firmware shows it: the phase letter, the major version, ".", two
// digits of minor version and an optional revision letter: "L2.05", "L2.05A".
struct ProjectVersion {
  char phaseCode = 0;
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  char revision = 0;  // NUL when there is none
};
bool ParseProjectVersion(std::string_view text, ProjectVersion& version);

// MAJOR.MINOR with two digits of minor version: "1.00", "2.10".
bool ParseMinimumVersion(std::string_view text, std::uint8_t& major, std::uint8_t& minor);

// A calendar date YYYY/MM/DD.
struct Date {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
};
bool ParseDate(std::string_view text, Date& date);

// Why `name` cannot be the Place_Offset record's BaseName, or empty when it can: it must be
// 1 to 11 characters that a DOS short name may hold.
std::string BaseNameProblem(std::string_view name);

}  // namespace trevlo::pack
