/*
 * Checks a flash package piece by piece through a caller-supplied ReadAt, from the trailer's place
 * to the identity record inside the image. PackageBody gives the byte count that the capsule
 * checks are measured against; the header that ReadCapsuleHeader decodes is judged by
 * CheckCapsuleSizes, whose layout then tells ReadAuthentication and FindFirmwareRecord where to
 * read. Those two rely on a layout that passed with kNone, while CheckTrailer needs only the body
 * size. No state is kept between calls.
 */
#include "package/package_rules.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "formats/firmware_area.h"
#include "formats/package_trailer.h"

namespace trevlo::package {

using formats::CapsuleHeader;
using formats::IdentityRecord;

std::optional<std::uint64_t> PackageBody(std::uint64_t fileSize) {
  if (fileSize < formats::kPackageTrailerSize)
    return std::nullopt;
  return fileSize - formats::kPackageTrailerSize;
}

CapsuleFault ReadCapsuleHeader(const formats::ReadAt& read, std::uint64_t body,
                               std::uint64_t offset, CapsuleHeader& header) {
  std::array<std::uint8_t, CapsuleHeader::kSize> bytes{};
  // Testing offset > body first keeps body - offset from wrapping below zero. A short read is
  // reported the same way as a header outside the body.
  if (offset > body || body - offset < bytes.size() || read(offset, bytes) != bytes.size())
    return CapsuleFault::kHeaderOutside;
  header = CapsuleHeader::Decode(bytes);
  return CapsuleFault::kNone;
}

CapsuleFault CheckCapsuleSizes(const CapsuleHeader& header, std::uint64_t offset,
                               std::uint64_t body, CapsuleLayout& layout) {
  layout.offset = offset;
  layout.header = header;
  // The guard keeps the unsigned subtraction from wrapping; with HeaderSize 28 and
  // CapsuleImageSize 4124 the image is 4096 bytes.
  if (header.HeaderSize <= header.CapsuleImageSize) {
    layout.imageStart = offset + header.HeaderSize;
    layout.imageSize = header.CapsuleImageSize - header.HeaderSize;
  }
  if (header.HeaderSize < CapsuleHeader::kSize || header.HeaderSize > header.CapsuleImageSize)
    return CapsuleFault::kHeaderSize;
  if (offset > body || body - offset < header.CapsuleImageSize)
    return CapsuleFault::kBeyondTrailer;
  if (layout.imageSize == 0)
    return CapsuleFault::kNoImage;
  if (layout.imageSize > kMaxImageSize)
    return CapsuleFault::kImageTooLarge;
  return CapsuleFault::kNone;
}

TrailerFault CheckTrailer(const formats::ReadAt& read, std::uint64_t body) {
  formats::PackageTrailer expected{}, stored{};
  // The stored trailer begins right at body, the first byte the hash does not cover.
  if (!formats::ComputePackageTrailer(read, body, expected) || read(body, stored) != stored.size())
    return TrailerFault::kUnreadable;
  return expected == stored ? TrailerFault::kNone : TrailerFault::kMismatch;
}

AuthenticationRead ReadAuthentication(const formats::ReadAt& read, const CapsuleLayout& layout) {
  AuthenticationRead result;
  // Needs a HeaderSize of at least 28, as CheckCapsuleSizes ensures; a smaller one would wrap to a
  // huge size.
  const std::uint64_t size = layout.header.HeaderSize - std::uint64_t{CapsuleHeader::kSize};
  if (size == 0)
    return result;
  result.present = true;
  if (size > kMaxAuthenticationSize) {
    result.problem = "the capsule's header area holds " + std::to_string(size) +
                     " bytes behind the header, more than the " +
                     std::to_string(kMaxAuthenticationSize) + " an authentication may take";
    return result;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (read(layout.offset + CapsuleHeader::kSize, bytes) != bytes.size()) {
    result.problem = "the capsule's header area cannot be read";
    return result;
  }
  formats::ImageAuthentication::Decode(bytes, result.authentication, result.problem);
  return result;
}

// A 1 MiB image gives from 0xE0000 and size 0x20000; one of 4096 bytes gives from 0 and size 4096.
MappedPart MappedPartOf(std::uint64_t imageSize) {
  const std::uint64_t size = std::min<std::uint64_t>(imageSize, formats::kFirmwareAreaSize);
  return {imageSize - size, size};
}

std::optional<ImageRecord> FindFirmwareRecord(std::span<const std::uint8_t> mapped,
                                              std::uint64_t mappedFrom) {
  const std::string_view signature = IdentityRecord::kSignature;
  // A signature whose checksum fails is passed over, and the search resumes one byte further on.
  for (auto it = mapped.begin();
       (it = std::search(it, mapped.end(), signature.begin(), signature.end())) != mapped.end();
       ++it) {
    const auto at = static_cast<std::size_t>(it - mapped.begin());
    // Later hits would have even less room, so none can hold a whole record.
    if (mapped.size() - at < IdentityRecord::kSize)
      break;
    const auto bytes = mapped.subspan(at).first<IdentityRecord::kSize>();
    if (IdentityRecord::CheckSumOk(bytes))
      return ImageRecord{mappedFrom + at, IdentityRecord::Decode(bytes)};
  }
  return std::nullopt;
}

std::optional<ImageRecord> FindFirmwareRecord(const formats::ReadAt& read,
                                              const CapsuleLayout& layout) {
  const MappedPart part = MappedPartOf(layout.imageSize);
  std::vector<std::uint8_t> mapped(static_cast<std::size_t>(part.size));
  // part.from counts within the image, so imageStart turns it into a file offset.
  if (read(layout.imageStart + part.from, mapped) != mapped.size())
    return std::nullopt;
  return FindFirmwareRecord(mapped, part.from);
}

}  // namespace trevlo::package
