#include "support/signed_package.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "formats/capsule_header.h"
#include "formats/image_authentication.h"
#include "formats/little_endian.h"
#include "formats/package_trailer.h"
#include "formats/place_offset.h"
#include "support/package_bytes.h"

namespace trevlo::test_support {

Bytes FirmwareImage(std::string_view model, std::uint8_t major, std::uint8_t minor) {
  Bytes image(0x20000, 0xFF);
  const auto record = IdentityRecordFor(model, major, minor).Encode();
  std::copy(record.begin(), record.end(), image.end() - 0x10000);
  return image;
}

Bytes SignedContent(const Bytes& image, std::uint64_t count) {
  Bytes content = image;
  content.resize(image.size() + 8);
  formats::StoreLe64(content, image.size(), count);
  return content;
}

PackagePieces::PackagePieces(Bytes firmware) : image(std::move(firmware)) {
  capsule.CapsuleGuid = formats::CapsuleHeader::kTrevloPackageGuid;
  capsule.HeaderSize = formats::CapsuleHeader::kSize;
  capsule.CapsuleImageSize =
      static_cast<std::uint32_t>(formats::CapsuleHeader::kSize + image.size());
}

std::uint32_t PackagePieces::Offset() const {
  return static_cast<std::uint32_t>(program.size() + formats::PlaceOffset::kSize);
}

Bytes PackagePieces::Data() const {
  formats::PlaceOffset place;
  place.SetSignature();
  place.Offset = Offset();
  place.SetBaseName("TOOL");
  Bytes out = program;
  const auto p = place.Encode();
  const auto c = capsule.Encode();
  out.insert(out.end(), p.begin(), p.end());
  out.insert(out.end(), c.begin(), c.end());
  out.insert(out.end(), authentication.begin(), authentication.end());
  out.insert(out.end(), image.begin(), image.end());
  formats::Sha256 sha;
  sha.Update(out);
  formats::PackageTrailer trailer{};
  if (!sha.Finish(trailer))
    throw std::runtime_error("the package's SHA-256 could not be taken");
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

PackagePieces WithAuthentication(PackagePieces pieces, Bytes authentication) {
  pieces.authentication = std::move(authentication);
  pieces.capsule.HeaderSize =
      static_cast<std::uint32_t>(formats::CapsuleHeader::kSize + pieces.authentication.size());
  pieces.capsule.CapsuleImageSize =
      static_cast<std::uint32_t>(pieces.capsule.HeaderSize + pieces.image.size());
  return pieces;
}

Bytes PackageAround(const Bytes& image, std::uint64_t count, const Bytes& certData) {
  PackagePieces pieces(image);
  pieces.program = MzStub(1024);
  if (!certData.empty()) {
    formats::ImageAuthentication a;
    a.MonotonicCount = count;
    a.CertData = certData;
    pieces = WithAuthentication(std::move(pieces), a.Encode());
  }
  return pieces.Data();
}

}  // namespace trevlo::test_support
