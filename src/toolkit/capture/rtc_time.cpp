#include "toolkit/capture/rtc_time.h"

namespace trevlo::toolkit::capture {

namespace {

constexpr std::uint8_t kStatusB = 0x0B;
constexpr std::uint8_t kBinaryMode = 0x04;
constexpr std::uint8_t kHours24 = 0x02;
constexpr std::uint8_t kPm = 0x80;
constexpr std::uint8_t kCentury = 0x32;

// Each half must be a decimal digit: 0x59 gives 59, 0x5A gives nullopt.
std::optional<int> FromBcd(std::uint8_t value) {
  if ((value & 0x0F) > 9 || (value >> 4) > 9)
    return std::nullopt;
  return (value >> 4) * 10 + (value & 0x0F);
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down.
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days. For 1970-01-01 the year is 1969, era 4, day 135080 of it:
  // 584388 + 135080 - 719468 = 0.
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<std::int64_t> RtcTime(const std::array<std::uint8_t, 256>& cmos) {
  const std::uint8_t statusB = cmos[kStatusB];
  const bool binary = (statusB & kBinaryMode) != 0;
  const auto field = [&](std::uint8_t value) -> std::optional<int> {
    return binary ? std::optional<int>(value) : FromBcd(value);
  };
  std::uint8_t hourRegister = cmos[0x04];
  const bool pm = (statusB & kHours24) == 0 && (hourRegister & kPm) != 0;
  if ((statusB & kHours24) == 0)
    hourRegister &= static_cast<std::uint8_t>(~kPm);
  const auto second = field(cmos[0x00]);
  const auto minute = field(cmos[0x02]);
  auto hour = field(hourRegister);
  const auto day = field(cmos[0x07]);
  const auto month = field(cmos[0x08]);
  const auto year = field(cmos[0x09]);
  if (!second || !minute || !hour || !day || !month || !year)
    return std::nullopt;
  if ((statusB & kHours24) == 0) {
    if (*hour < 1 || *hour > 12)
      return std::nullopt;
    *hour = *hour % 12 + (pm ? 12 : 0);
  }
  if (*second > 59 || *minute > 59 || *hour > 23 || *day < 1 || *day > 31 || *month < 1 ||
      *month > 12 || *year > 99)
    return std::nullopt;
  int century = *year < 70 ? 20 : 19;
  if (const auto stored = FromBcd(cmos[kCentury]); stored && (*stored == 19 || *stored == 20))
    century = *stored;
  const int fullYear = century * 100 + *year;
  return DaysFromCivil(fullYear, *month, *day) * 86400 + std::int64_t{*hour} * 3600 +
         std::int64_t{*minute} * 60 + *second;
}

}  // namespace trevlo::toolkit::capture
