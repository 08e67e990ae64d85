/*
 * Converts 8-bit text to UTF-8 and serialises JSON objects onto one line.
 */
#include "json/text.h"

namespace trevlo::json {

std::string Utf8(std::string_view text) {
  std::string utf8;
  for (const char c : text) {
    const auto unit = static_cast<std::uint8_t>(c);
    if (unit < 0x80) {
      utf8 += c;
    } else {
      // Two bytes are enough up to U+00FF: 0xE9 becomes 0xC3 0xA9.
      utf8 += static_cast<char>(0xC0 | (unit >> 6));
      utf8 += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return utf8;
}

std::string Dump(const nlohmann::ordered_json& object) {
  // Indent -1 selects the single-line form.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace trevlo::json
