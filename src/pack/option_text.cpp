/*
 * Parses option values strictly: results are built in locals and reach the outputs only after the
 * checks have passed. The version and date parsers split the text at its separators and give the
 * pieces to ParseDigits, which bounds their length. BaseNameProblem gives back an explanation
 * instead of a bool.
 */
#include "pack/option_text.h"

#include <cstdio>
#include <optional>

#include "base/number_text.h"
#include "formats/place_offset.h"

namespace trevlo::pack {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Decimal digits only, 1 to maxDigits of them.
bool ParseDigits(std::string_view text, std::size_t maxDigits, unsigned& value) {
  if (text.empty() || text.size() > maxDigits)
    return false;
  // The callers allow at most four digits, so v cannot overflow; "205" goes 2, 20, 205.
  unsigned v = 0;
  for (const char c : text) {
    if (!IsDigit(c))
      return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  value = v;
  return true;
}

}  // namespace

bool ParseByteCount(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  std::uint64_t unit = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'k'))
    unit = 1024;
  else if (!text.empty() && (text.back() == 'M' || text.back() == 'm'))
    unit = std::uint64_t{1024} * 1024;
  if (unit != 1)
    text.remove_suffix(1);
  // Dividing the limit by the unit first keeps the product below within max and free of overflow:
  // with a max of 1048576, "1024K" passes and "1025K" does not.
  const std::optional<std::uint64_t> count = base::ParseNumber(text, max / unit);
  if (!count)
    return false;
  value = *count * unit;
  return true;
}

bool ParseProjectVersion(std::string_view text, ProjectVersion& version) {
  ProjectVersion v;
  // Five characters are the shortest form, as in "L2.05"; this also keeps front() and back() off
  // an empty text.
  if (text.size() < 5 || !IsLetter(text.front()))
    return false;
  v.phaseCode = text.front();
  text.remove_prefix(1);
  if (IsLetter(text.back())) {
    v.revision = text.back();
    text.remove_suffix(1);
  }
  const std::size_t dot = text.find('.');
  unsigned major = 0, minor = 0;
  // Three digits let 256 to 999 through, so the major version is tested before it is narrowed to 8
  // bits. "2.5" has one digit behind the dot and is refused.
  if (dot == std::string_view::npos || !ParseDigits(text.substr(0, dot), 3, major) || major > 255 ||
      text.size() - dot - 1 != 2 || !ParseDigits(text.substr(dot + 1), 2, minor))
    return false;
  v.major = static_cast<std::uint8_t>(major);
  v.minor = static_cast<std::uint8_t>(minor);
  version = v;
  return true;
}

bool ParseMinimumVersion(std::string_view text, std::uint8_t& major, std::uint8_t& minor) {
  const std::size_t dot = text.find('.');
  unsigned ma = 0, mi = 0;
  if (dot == std::string_view::npos || !ParseDigits(text.substr(0, dot), 3, ma) || ma > 255 ||
      text.size() - dot - 1 != 2 || !ParseDigits(text.substr(dot + 1), 2, mi))
    return false;
  major = static_cast<std::uint8_t>(ma);
  minor = static_cast<std::uint8_t>(mi);
  return true;
}

bool ParseDate(std::string_view text, Date& date) {
  const std::size_t first = text.find('/');
  // Without a first slash second is npos too, so one test below covers both. A third slash falls
  // into the day's text and fails there as a non-digit.
  const std::size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
  unsigned year = 0, month = 0, day = 0;
  if (second == std::string_view::npos || first != 4 ||
      !ParseDigits(text.substr(0, first), 4, year) ||
      !ParseDigits(text.substr(first + 1, second - first - 1), 2, month) ||
      !ParseDigits(text.substr(second + 1), 2, day))
    return false;
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is tested before it indexes kDays. The table gives February 29 days and the last
  // test takes that back outside leap years: 2000/02/29 passes, 1900/02/29 does not.
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap))
    return false;
  date = Date{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
              static_cast<std::uint8_t>(day)};
  return true;
}

std::string BaseNameProblem(std::string_view name) {
  if (name.empty())
    return "the base name is empty";
  if (name.size() > 11)
    return "the base name \"" + std::string(name) + "\" is " + std::to_string(name.size()) +
           " characters long; the Place_Offset record holds at most 11";
  // Used for the message alone; IsBaseNameCharacter decides, so the two have to agree.
  static constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";
  for (const char c : name) {
    if (!formats::PlaceOffset::IsBaseNameCharacter(c)) {
      char shown[16];
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7F)
        std::snprintf(shown, sizeof shown, "'%c' (0x%02X)", c, byte);
      else
        std::snprintf(shown, sizeof shown, "0x%02X", byte);
      return "the base name \"" + std::string(name) + "\" holds the character " + shown +
             ", which a DOS short name cannot hold (letters, digits and " +
             std::string(kPunctuation) + " only)";
    }
  }
  return "";
}

}  // namespace trevlo::pack
