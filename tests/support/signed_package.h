#pragma once

// Signed packages made by hand around any signature, so that signatures other signers make
// can be put to the board and to trevlo-pack alike.

#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/capsule_header.h"

namespace trevlo::test_support {

using Bytes = std::vector<std::uint8_t>;

// A firmware image as `trevlo-pack image` makes one: 128 KiB of erased flash with an identity
// record for `model` and version L`major`.`minor` 64 KiB before the end (minimum 0.00).
Bytes FirmwareImage(std::string_view model, std::uint8_t major, std::uint8_t minor);

// The bytes a package's signature covers: the image followed by the count's 8 bytes.
Bytes SignedContent(const Bytes& image, std::uint64_t count);

// The pieces of a package as trevlo-pack lays them out; Data() puts them behind each other: the
// program, its Place_Offset record (base name TOOL) naming the capsule, the capsule header,
// `authentication` (its header area), the image, and the trailer over all of it. A test
// changes a piece (the capsule's GUID or sizes, a byte of the authentication) to break it.
struct PackagePieces {
  Bytes program = Bytes(200, 0x90);  // a stand-in for the tool
  Bytes image;
  formats::CapsuleHeader capsule;  // the package GUID, sizes for the image with no header area
  Bytes authentication;

  explicit PackagePieces(Bytes firmware);
  // Where the capsule begins: the Offset a flash request names.
  std::uint32_t Offset() const;
  Bytes Data() const;
};

// `pieces` with `authentication` laid into the header area, the capsule's sizes to match.
PackagePieces WithAuthentication(PackagePieces pieces, Bytes authentication);

// A package as trevlo-pack lays one out: a 1 KiB MZ program, its Place_Offset record (base
// name TOOL), the capsule with an EFI_FIRMWARE_IMAGE_AUTHENTICATION of `count` and
// `certData` in its header area (none when `certData` is empty), the image and the trailer.
Bytes PackageAround(const Bytes& image, std::uint64_t count, const Bytes& certData);
// Where its capsule begins: the Offset a flash request names.
inline constexpr std::uint32_t kPackageAroundOffset = 1024 + 23;

}  // namespace trevlo::test_support
