/*
 * Builds the text pieces of the stage log report in memory. Formatted output is appended to a
 * string the caller owns, the time texts are made through that same path, and line ends become CR
 * LF in a separate last pass.
 */
#include "toolkit/stagelog/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace trevlo::toolkit::stagelog {

void AppendFormat(std::string& text, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list measure;
  // The measuring call uses up its argument list, so the second call needs one of its own.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    const std::size_t start = text.size();
    // One byte more than the text, for the NUL vsnprintf writes; the last resize drops it again.
    text.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data() + start, static_cast<std::size_t>(length) + 1, format, args);
    text.resize(start + static_cast<std::size_t>(length));
  }
  va_end(args);
}

std::string DosText(std::string_view text) {
  std::string bytes;
  // Room for one line break per 16 characters; more of them just make the string grow.
  bytes.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n')
      bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
}

std::string LocalTimeText(const std::tm& t) {
  std::string text;
  AppendFormat(text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
               t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string LocalTimeText(platform::Clock& clock, std::int32_t time) {
  return time > 0 ? LocalTimeText(clock.LocalTime(time)) : std::string();
}

const char* ResultText(int result) {
  static const char* const texts[] = {"None", "Processing ...", "Pass", "Fail", "Pending ..."};
  // No operation writes a result above 4; a log from elsewhere may hold one.
  return result >= 0 && result <= 4 ? texts[result] : "Unknown";
}

}  // namespace trevlo::toolkit::stagelog
