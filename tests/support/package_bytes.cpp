/*
 * Builds the byte images that tests feed to the format readers: program stubs with an MZ header,
 * bare ELF headers, identity records and whole packages. The free functions each return a finished
 * value, while PackageBytes starts from a stub and appends one encoded record per call, returning
 * itself so that calls can be chained. Multi-byte header fields written here directly are
 * little-endian.
 */
#include "support/package_bytes.h"

#include <algorithm>
#include <iterator>
#include <random>

#include "formats/capsule_header.h"
#include "formats/little_endian.h"
#include "formats/place_offset.h"

namespace trevlo::test_support {

namespace {

// The copy does not grow the vector, so the caller must have made room for the block.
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
  // The header counts 512-byte pages and the division drops a remainder, so the size is exact only
  // for multiples of 512: 0x1000 bytes give 8 pages.
  formats::StoreLe16(bytes, 4, static_cast<std::uint16_t>(bytes.size() / 512));
}

}  // namespace

Bytes MzStub(std::size_t size, std::uint8_t fill) {
  Bytes bytes(size, fill);
  SetMzHeader(bytes);
  return bytes;
}

Bytes ElfHeaders(const ElfLayout& layout) {
  const bool wide = layout.wide;
  const std::size_t ehsize = wide ? 64 : 52, phentsize = wide ? 56 : 32;
  const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', static_cast<std::uint8_t>(wide ? 2 : 1), 1, 1};
  Bytes b(std::begin(ident), std::end(ident));
  // The new bytes are zero, so any field not stored below reads as 0. Two segments in a 64-bit
  // file make 64 + 2 * 56 = 176 bytes; no segment contents follow.
  b.resize(ehsize + phentsize * layout.segments.size());
  // An address or offset field: 8 bytes in a 64-bit file, 4 in a 32-bit one.
  const auto offset = [&](std::size_t at, std::uint64_t v) {
    wide ? formats::StoreLe64(b, at, v) : formats::StoreLe32(b, at, static_cast<std::uint32_t>(v));
  };
  formats::StoreLe16(b, 16, layout.type);
  formats::StoreLe16(b, 18, layout.machine);
  formats::StoreLe32(b, 20, layout.version);
  offset(wide ? 32 : 28, ehsize);  // e_phoff
  offset(wide ? 40 : 32, layout.shoff);
  // When headerSize is false the field stays 0, which gives a header that does not state its own
  // size.
  if (layout.headerSize)
    formats::StoreLe16(b, wide ? 52 : 40, static_cast<std::uint16_t>(ehsize));
  formats::StoreLe16(b, wide ? 54 : 42, static_cast<std::uint16_t>(phentsize));
  formats::StoreLe16(b, wide ? 56 : 44, static_cast<std::uint16_t>(layout.segments.size()));
  formats::StoreLe16(b, wide ? 58 : 46, layout.shentsize);
  formats::StoreLe16(b, wide ? 60 : 48, layout.shnum);
  for (std::size_t i = 0; i < layout.segments.size(); ++i) {
    const std::size_t p = ehsize + i * phentsize;
    const ElfSegment& segment = layout.segments[i];
    formats::StoreLe32(b, p, segment.type);
    offset(p + (wide ? 8 : 4), segment.offset);
    offset(p + (wide ? 32 : 16), segment.filesz);
  }
  return b;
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
  // The checksum comes last, because changing a field afterwards would leave it out of date.
  r.FixCheckSum();
  return r;
}

Bytes RandomPackage(std::size_t size, std::size_t programSize,
                    const formats::IdentityRecord& record) {
  Bytes bytes(size);
  // The fixed seed gives the same bytes on every run for a given size.
  std::mt19937 random(2026);
  std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<std::uint8_t>(random()); });
  bytes[0] = 'M', bytes[1] = 'Z';
  formats::StoreLe16(bytes, 2, 0);
  formats::StoreLe16(bytes, 4, static_cast<std::uint16_t>(programSize / 512));
  formats::PlaceOffset place;
  place.SetSignature();
  // The offset counts from the start of the file and points just past this record, which itself
  // sits at programSize.
  place.Offset = static_cast<std::uint32_t>(programSize + formats::PlaceOffset::kSize);
  place.SetBaseName("TREVLO");
  Put(bytes, programSize, place.Encode());
  // The record lies 0x10000 + 32 bytes before the end: at 0x2FFE0 in a package of 0x40000 bytes.
  // The size must leave room for the 64 bytes cleared in front of it as well, or the subtraction
  // wraps.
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

// The offset is stored as given and not checked against the bytes present, so a test can also
// point it somewhere wrong.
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
  // The size field counts the header as well as the image. Only the header is appended here; the
  // image bytes are left to the caller.
  h.CapsuleImageSize = static_cast<std::uint32_t>(formats::CapsuleHeader::kSize + imageSize);
  return Append(h.Encode());
}

}  // namespace trevlo::test_support
