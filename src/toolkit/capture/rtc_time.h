#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace trevlo::toolkit::capture {

// The time the real-time clock's registers show, as seconds since 1970 (the registers'
// time taken as UTC): seconds 0x00, minutes 0x02, hours 0x04, day 0x07, month 0x08, year
// 0x09 and the century 0x32, in BCD or binary and 12 or 24 hours as register 0x0B says.
// A century register that holds no BCD 19 or 20 is passed over (years below 70 are 20xx).
// nullopt when a field is out of its range.
std::optional<std::int64_t> RtcTime(const std::array<std::uint8_t, 256>& cmos);

}  // namespace trevlo::toolkit::capture
