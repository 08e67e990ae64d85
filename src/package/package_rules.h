#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/capsule_header.h"
#include "formats/identity_record.h"
#include "formats/image_authentication.h"
#include "formats/read_at.h"

namespace trevlo::package {

// The rules a board's firmware applies to a flash package before it flashes it, and which the
// packager's inspection applies to say whether a board would: one set, so that both agree.
// Each works on ranges read from the package file, never on the file held whole.
//
//   package:  ... | capsule at Offset: header area (HeaderSize bytes, from the
//             EFI_CAPSULE_HEADER on), image (CapsuleImageSize - HeaderSize bytes) | ... |
//             32-byte trailer: the SHA-256 of every byte before it
//
// The capsule lies whole before the trailer; its image holds 1 byte up to the flash part's
// size, and an identity record with a valid checksum in its last 128 KiB, which the firmware
// area shows once the image runs: the first such record is the one the flashed firmware
// carries.

// The largest image a board's flash part holds.
inline constexpr std::uint32_t kMaxImageSize = 64u << 20;

// The bytes of a package of `fileSize` bytes before its trailer; none when the file is too
// short to hold a trailer.
std::optional<std::uint64_t> PackageBody(std::uint64_t fileSize);

// Where the capsule's pieces lie in the package file.
struct CapsuleLayout {
  std::uint64_t offset = 0;  // the capsule header's
  formats::CapsuleHeader header;
  std::uint64_t imageStart = 0;  // offset + HeaderSize
  std::uint64_t imageSize = 0;   // CapsuleImageSize - HeaderSize

  std::uint64_t End() const { return offset + header.CapsuleImageSize; }
};

enum class CapsuleFault {
  kNone,
  kHeaderOutside,  // the header does not lie whole before the trailer
  kHeaderSize,     // HeaderSize below the header's 28 bytes or above CapsuleImageSize
  kBeyondTrailer,  // offset + CapsuleImageSize reaches past the bytes before the trailer
  kNoImage,        // HeaderSize equals CapsuleImageSize
  kImageTooLarge,  // the image exceeds kMaxImageSize
};

// Reads the capsule header at `offset` of a package whose body (the bytes before the trailer)
// is `body` bytes long.
CapsuleFault ReadCapsuleHeader(const formats::ReadAt& read, std::uint64_t body,
                               std::uint64_t offset, formats::CapsuleHeader& header);

// Judges the header's sizes against the package, in the order the faults are listed; with
// kNone, `layout` says where the image lies. Fields of `layout` the header gives are filled
// as far as the judgement got; the image's place whenever HeaderSize is at most
// CapsuleImageSize, also when HeaderSize is below the header's size.
CapsuleFault CheckCapsuleSizes(const formats::CapsuleHeader& header, std::uint64_t offset,
                               std::uint64_t body, CapsuleLayout& layout);

enum class TrailerFault { kNone, kUnreadable, kMismatch };

// The trailer behind the first `body` bytes against their SHA-256.
TrailerFault CheckTrailer(const formats::ReadAt& read, std::uint64_t body);

// A signed package carries an EFI_FIRMWARE_IMAGE_AUTHENTICATION in its capsule's header
// area, behind the EFI_CAPSULE_HEADER; an unsigned one has nothing there (HeaderSize 28). The
// authentication is read whole, so it may hold at most this many bytes.
inline constexpr std::size_t kMaxAuthenticationSize = std::size_t{64} * 1024;

struct AuthenticationRead {
  bool present = false;  // the header area holds more than the capsule header
  std::string problem;   // present: why it is no authentication ("" when it is one)
  formats::ImageAuthentication authentication;
};
// The authentication of the capsule `layout` describes (its sizes passed CheckCapsuleSizes).
AuthenticationRead ReadAuthentication(const formats::ReadAt& read, const CapsuleLayout& layout);

// The part of an image of `imageSize` bytes that the firmware area shows once it runs: its
// last 128 KiB, all of a smaller image. `from` counts from the image's first byte.
struct MappedPart {
  std::uint64_t from = 0;
  std::uint64_t size = 0;
};
MappedPart MappedPartOf(std::uint64_t imageSize);

// An identity record found in a capsule's image.
struct ImageRecord {
  std::uint64_t imageOffset = 0;  // from the image's first byte
  formats::IdentityRecord record;
};

// The record the flashed firmware carries: the first with a valid checksum in the image's
// mapped part. `mapped` holds that part's bytes, which begin at `mappedFrom` in the image.
std::optional<ImageRecord> FindFirmwareRecord(std::span<const std::uint8_t> mapped,
                                              std::uint64_t mappedFrom);
// The same, reading the mapped part from the package file; none also when it cannot be read.
std::optional<ImageRecord> FindFirmwareRecord(const formats::ReadAt& read,
                                              const CapsuleLayout& layout);

}  // namespace trevlo::package
