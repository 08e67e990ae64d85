#pragma once

#include <string>
#include <string_view>

namespace trevlo::toolkit::stagelog {

// Appends printf-style formatted text to `text`.
void AppendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The bytes a DOS text-mode file holds for `text`: every "\n" written as CR LF.
std::string DosText(std::string_view text);

}  // namespace trevlo::toolkit::stagelog
