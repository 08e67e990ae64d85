#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace trevlo::toolkit::stagelog {

// Appends printf-style formatted text to `text`.
void AppendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The bytes a DOS text-mode file holds for `text`: every "\n" written as CR LF.
std::string DosText(std::string_view text);

// A broken-down time as "YYYY-MM-DD hh:mm:ss".
std::string LocalTimeText(const std::tm& time);
// A log time in local time, as above; the empty text while it is not set (0 or less).
std::string LocalTimeText(platform::Clock& clock, std::int32_t time);

// The text of a stage's or passing's result (0-4); "Unknown" for any other value.
const char* ResultText(int result);

}  // namespace trevlo::toolkit::stagelog
