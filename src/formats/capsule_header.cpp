/*
 * Converts the 28-byte capsule header between raw bytes and fields, using fixed offsets and
 * little-endian integers. Neither direction compares HeaderSize or CapsuleImageSize with anything,
 * so bounds checks on them belong to the caller.
 */
#include "formats/capsule_header.h"

#include <algorithm>

#include "formats/little_endian.h"

namespace trevlo::formats {

CapsuleHeader CapsuleHeader::Decode(std::span<const std::uint8_t, kSize> bytes) {
  CapsuleHeader h;
  std::copy_n(bytes.begin(), h.CapsuleGuid.bytes.size(), h.CapsuleGuid.bytes.begin());
  h.HeaderSize = LoadLe32(bytes, 16);
  h.Flags = LoadLe32(bytes, 20);
  h.CapsuleImageSize = LoadLe32(bytes, 24);
  return h;
}

std::array<std::uint8_t, CapsuleHeader::kSize> CapsuleHeader::Encode() const {
  std::array<std::uint8_t, kSize> bytes{};
  std::copy(CapsuleGuid.bytes.begin(), CapsuleGuid.bytes.end(), bytes.begin());
  StoreLe32(bytes, 16, HeaderSize);
  StoreLe32(bytes, 20, Flags);
  StoreLe32(bytes, 24, CapsuleImageSize);
  return bytes;
}

}  // namespace trevlo::formats
