/*
 * Builds the object with its six keys in output order and nulls for the fields, then puts the
 * decoded values in place of the nulls.
 */
#include "json/flash_request_json.h"

#include "base/hex_text.h"

namespace trevlo::json {

nlohmann::ordered_json FlashRequestJson(std::span<const std::uint8_t> bytes,
                                        const formats::FlashRequest* fields) {
  // ordered_json keeps this order of insertion, so the assignments below change values without
  // moving a key.
  nlohmann::ordered_json request = {{"request_type", nullptr}, {"option_flags", nullptr},
                                    {"total_size", nullptr},   {"offset", nullptr},
                                    {"path", nullptr},         {"data", base::HexBytesText(bytes)}};
  if (fields != nullptr) {
    request["request_type"] = fields->RequestType;
    request["option_flags"] = fields->OptionFlags;
    request["total_size"] = fields->TotalSize;
    request["offset"] = fields->Offset;
    request["path"] = Utf8(fields->PathText());
  }
  return request;
}

}  // namespace trevlo::json
