#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trevlo::json {

// Bytes as lower-case hex digits, two a byte.
std::string Hex(std::span<const std::uint8_t> bytes);

// 8-bit text as UTF-8: bytes 0x80..0xFF, which are not UTF-8 on their own, become the code
// points U+0080..U+00FF, as a request path's UCS-2 units stand for them.
std::string Utf8(std::string_view text);

}  // namespace trevlo::json
