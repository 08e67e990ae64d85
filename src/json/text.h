#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trevlo::json {

// 8-bit text as UTF-8: bytes 0x80..0xFF, which are not UTF-8 on their own, become the code
// points U+0080..U+00FF, as a request path's UCS-2 units stand for them.
std::string Utf8(std::string_view text);

// A fixed-size text field of a record, up to its first NUL, as UTF-8.
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
  const std::string_view text(field.data(), N);
  return Utf8(text.substr(0, std::min(text.find('\0'), text.size())));
}

// One object as the programs print it: one line; text that is not UTF-8 (a board's records
// may hold any bytes) is replaced rather than failing.
std::string Dump(const nlohmann::ordered_json& object);

}  // namespace trevlo::json
