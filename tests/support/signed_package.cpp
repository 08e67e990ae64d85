#include "support/signed_package.h"

#include <algorithm>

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

Bytes PackageAround(const Bytes& image, std::uint64_t count, const Bytes& certData) {
  Bytes authentication;
  if (!certData.empty()) {
    formats::ImageAuthentication a;
    a.MonotonicCount = count;
    a.CertData = certData;
    authentication = a.Encode();
  }
  formats::PlaceOffset place;
  place.SetSignature();
  place.Offset = kPackageAroundOffset;
  place.SetBaseName("TOOL");
  formats::CapsuleHeader capsule;
  capsule.CapsuleGuid = formats::CapsuleHeader::kTrevloPackageGuid;
  capsule.HeaderSize =
      static_cast<std::uint32_t>(formats::CapsuleHeader::kSize + authentication.size());
  capsule.CapsuleImageSize = static_cast<std::uint32_t>(capsule.HeaderSize + image.size());
  Bytes out = MzStub(1024);
  const auto p = place.Encode();
  const auto c = capsule.Encode();
  out.insert(out.end(), p.begin(), p.end());
  out.insert(out.end(), c.begin(), c.end());
  out.insert(out.end(), authentication.begin(), authentication.end());
  out.insert(out.end(), image.begin(), image.end());
  formats::Sha256 sha;
  sha.Update(out);
  formats::PackageTrailer trailer{};
  sha.Finish(trailer);
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

}  // namespace trevlo::test_support
