#include "json/flash_request_json.h"

namespace trevlo::json {

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

std::string Utf8(std::string_view text) {
  std::string utf8;
  for (const char c : text) {
    const auto unit = static_cast<std::uint8_t>(c);
    if (unit < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (unit >> 6));
      utf8 += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return utf8;
}

nlohmann::ordered_json FlashRequestJson(std::span<const std::uint8_t> bytes,
                                        const formats::FlashRequest* fields) {
  nlohmann::ordered_json request = {{"request_type", nullptr}, {"option_flags", nullptr},
                                    {"total_size", nullptr},   {"offset", nullptr},
                                    {"path", nullptr},         {"bytes", Hex(bytes)}};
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
