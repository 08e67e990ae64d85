#include "support/package_bytes.h"

#include <algorithm>
#include <random>

#include "formats/capsule_header.h"
#include "formats/little_endian.h"
#include "formats/place_offset.h"

namespace trevlo::test_support {

namespace {

void Put(Bytes& bytes, std::size_t at, std::span<const std::uint8_t> block) {
  std::copy(block.begin(), block.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void PutText(Bytes& bytes, std::size_t at, std::string_view text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

void SetMzHeader(Bytes& bytes) {
  if (bytes.size() < 6)
    return;  // no room for the header's fields
  bytes[0] = 'M', bytes[1] = 'Z';
  formats::StoreLe16(bytes, 2, 0);  // a full last page
  formats::StoreLe16(bytes, 4, static_cast<std::uint16_t>(bytes.size() / 512));
}

}  // namespace

Bytes MzStub(std::size_t size, std::uint8_t fill) {
  Bytes bytes(size, fill);
  SetMzHeader(bytes);
  return bytes;
}

formats::IdentityRecord IdentityRecordFor(std::string_view model, std::uint8_t major,
                                          std::uint8_t minor, char phase) {
  formats::IdentityRecord r;
  r.SetSignature();
  r.Version = 1;
  r.Size = 64;
  r.SetModelName(model);
  r.PhaseCode = phase;
  r.MajorVersion = major;
  r.MinorVersion = minor;
  r.FixCheckSum();
  return r;
}

Bytes RandomPackage(std::size_t size, std::size_t programSize,
                    const formats::IdentityRecord& record) {
  Bytes bytes(size);
  std::mt19937 random(2026);
  std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<std::uint8_t>(random()); });
  bytes[0] = 'M', bytes[1] = 'Z';
  formats::StoreLe16(bytes, 2, 0);
  formats::StoreLe16(bytes, 4, static_cast<std::uint16_t>(programSize / 512));
  formats::PlaceOffset place;
  place.SetSignature();
  place.Offset = static_cast<std::uint32_t>(programSize + formats::PlaceOffset::kSize);
  place.SetBaseName("TREVLO");
  Put(bytes, programSize, place.Encode());
  const std::size_t recordAt = size - 32 - 0x10000;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(recordAt - 64),
            bytes.begin() + static_cast<std::ptrdiff_t>(recordAt), 0xFF);  // nothing hides it
  Put(bytes, recordAt, record.Encode());
  return bytes;
}

PackageBytes::PackageBytes() : bytes_(MzStub(kProgramSize)) {
  // Decoys in the program's data: a scan from the file start would take them.
  PutText(bytes_, 0x100, formats::IdentityRecord::kSignature);
  PutText(bytes_, 0x140, formats::PlaceOffset::kSignature);
}

PackageBytes& PackageBytes::PlaceOffset(std::uint32_t offset, std::string_view baseName) {
  formats::PlaceOffset r;
  r.SetSignature();
  r.Offset = offset;
  r.SetBaseName(baseName);
  return Append(r.Encode());
}

PackageBytes& PackageBytes::Capsule(std::uint32_t imageSize) {
  formats::CapsuleHeader h;
  h.CapsuleGuid = formats::CapsuleHeader::kTrevloPackageGuid;
  h.HeaderSize = formats::CapsuleHeader::kSize;
  h.CapsuleImageSize = static_cast<std::uint32_t>(formats::CapsuleHeader::kSize + imageSize);
  return Append(h.Encode());
}

}  // namespace trevlo::test_support
