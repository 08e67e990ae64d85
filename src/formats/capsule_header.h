#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/guid.h"

namespace trevlo::formats {

// EFI_CAPSULE_HEADER, the head of the UEFI capsule that carries a flash package's firmware
// image. HeaderSize counts the header area (at least this header); CapsuleImageSize counts the
// whole capsule, header area and image.
//
//   offset size field             contents
//   0      16   CapsuleGuid       EFI_GUID
//   16     4    HeaderSize        u32
//   20     4    Flags             u32
//   24     4    CapsuleImageSize  u32
struct CapsuleHeader {
  static constexpr std::size_t kSize = 28;

  // The capsule GUID trevlo-pack gives Trevlo packages unless told otherwise:
  // {6F3B7A52-94C1-4E0D-8A27-5D1C9E40B3F6}. It marks a capsule that holds a plain firmware
  // image for the board's flash part; its header area holds nothing behind the header but,
  // in a signed package, the image's authentication (image_authentication.h).
  static constexpr Guid kTrevloPackageGuid{{0x52, 0x7A, 0x3B, 0x6F, 0xC1, 0x94, 0x0D, 0x4E, 0x8A,
                                            0x27, 0x5D, 0x1C, 0x9E, 0x40, 0xB3, 0xF6}};

  Guid CapsuleGuid;
  std::uint32_t HeaderSize = 0;
  std::uint32_t Flags = 0;
  std::uint32_t CapsuleImageSize = 0;

  static CapsuleHeader Decode(std::span<const std::uint8_t, kSize> bytes);
  std::array<std::uint8_t, kSize> Encode() const;

  friend bool operator==(const CapsuleHeader&, const CapsuleHeader&) = default;
};

}  // namespace trevlo::formats
