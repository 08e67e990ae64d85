#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "formats/flash_request.h"
#include "json/text.h"

namespace trevlo::json {

// A flash request as the programs' --json output shows it:
//   {"request_type":2,"option_flags":1,"total_size":31,"offset":5610671,
//    "path":"\\TREVLO.EXE","data":"0201001f..."}
// `data` is the whole data in hex; the fields are those of `fields`, or null where the data
// does not hold them (no `fields`).
nlohmann::ordered_json FlashRequestJson(std::span<const std::uint8_t> bytes,
                                        const formats::FlashRequest* fields);

}  // namespace trevlo::json
