/*
 * Builds, serialises and parses the flash request: a 9-byte header followed by 16-bit path units.
 * Make fills the fields and derives TotalSize, Encode writes the fields as they stand, and Decode
 * adds value checks to the layout parsing done by DecodeFields.
 */
#include "formats/flash_request.h"

#include <utility>

#include "formats/little_endian.h"

namespace trevlo::formats {

FlashRequest FlashRequest::Make(std::uint16_t optionFlags, std::uint32_t offset,
                                std::string_view path) {
  FlashRequest r;
  r.OptionFlags = optionFlags;
  r.Offset = offset;
  r.RequestPath.reserve(path.size());
  // Going through uint8_t keeps a negative char from sign-extending: byte 0xE9 becomes 0x00E9, not
  // 0xFFE9.
  for (const char c : path)
    r.RequestPath.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(c)));
  // DataSize depends on the path, so this follows the loop. A 130-character path gives 9 + 260 =
  // 269 bytes, stored as 13.
  r.TotalSize = static_cast<std::uint8_t>(r.DataSize());
  return r;
}

std::vector<std::uint8_t> FlashRequest::Encode() const {
  std::vector<std::uint8_t> data(DataSize());
  data[0] = RequestType;
  StoreLe16(data, 1, OptionFlags);
  data[3] = TotalSize;
  StoreLe32(data, 4, Offset);
  data[8] = HeaderEnd;
  for (std::size_t i = 0; i < RequestPath.size(); ++i)
    StoreLe16(data, kHeaderSize + 2 * i, static_cast<std::uint16_t>(RequestPath[i]));
  return data;
}

bool FlashRequest::Decode(std::span<const std::uint8_t> data, FlashRequest& out) {
  FlashRequest r;
  if (!DecodeFields(data, r) || r.RequestType != kRequestType || r.HeaderEnd != 0 ||
      r.TotalSize != static_cast<std::uint8_t>(data.size()))
    return false;
  out = std::move(r);
  return true;
}

bool FlashRequest::DecodeFields(std::span<const std::uint8_t> data, FlashRequest& out) {
  // The length test comes first because the unsigned subtraction would wrap on shorter data.
  // Exactly 9 bytes pass and give an empty path.
  if (data.size() < kHeaderSize || (data.size() - kHeaderSize) % 2 != 0)
    return false;
  FlashRequest r;
  r.RequestType = data[0];
  r.OptionFlags = LoadLe16(data, 1);
  r.TotalSize = data[3];
  r.Offset = LoadLe32(data, 4);
  r.HeaderEnd = data[8];
  const std::size_t units = (data.size() - kHeaderSize) / 2;
  r.RequestPath.reserve(units);
  for (std::size_t i = 0; i < units; ++i)
    r.RequestPath.push_back(static_cast<char16_t>(LoadLe16(data, kHeaderSize + 2 * i)));
  out = std::move(r);
  return true;
}

std::string FlashRequest::PathText() const {
  std::string text;
  text.reserve(RequestPath.size());
  for (const char16_t unit : RequestPath)
    text.push_back(static_cast<char>(unit & 0xFF));
  return text;
}

}  // namespace trevlo::formats
