#include "toolkit/stagelog/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace trevlo::toolkit::stagelog {

void AppendFormat(std::string& text, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    const std::size_t start = text.size();
    text.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data() + start, static_cast<std::size_t>(length) + 1, format, args);
    text.resize(start + static_cast<std::size_t>(length));
  }
  va_end(args);
}

std::string DosText(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n')
      bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
}

}  // namespace trevlo::toolkit::stagelog
