#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "formats/flash_request.h"

namespace trevlo::json {

// Bytes as lower-case hex digits, two a byte.
std::string Hex(std::span<const std::uint8_t> bytes);

// 8-bit text as UTF-8: bytes 0x80..0xFF, which are not UTF-8 on their own, become the code
// points U+0080..U+00FF, as a request path's UCS-2 units stand for them.
std::string Utf8(std::string_view text);

// A flash request as the programs' --json output shows it:
//   {"request_type":2,"option_flags":1,"total_size":31,"offset":5610671,
//    "path":"\\TREVLO.EXE","bytes":"0201001f..."}
// `bytes` is the whole data in hex; the fields are those of `fields`, or null where the data
// does not hold them (no `fields`).
nlohmann::ordered_json FlashRequestJson(std::span<const std::uint8_t> bytes,
                                        const formats::FlashRequest* fields);

}  // namespace trevlo::json
