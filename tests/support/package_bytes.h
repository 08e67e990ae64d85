#pragma once

// Programs, identity records and packages made by hand, as the tests, benchmarks and the fuzz
// seed maker need them: without trevlo-pack, so that each can hold what trevlo-pack would
// never write.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/identity_record.h"

namespace trevlo::test_support {

using Bytes = std::vector<std::uint8_t>;

// A DOS program of `size` bytes (a multiple of 512): the MZ header's full last page and its
// page count, every other byte `fill`.
Bytes MzStub(std::size_t size = 1024, std::uint8_t fill = 0x90);

// A little-endian ELF file's header with its program header table right behind it, and
// nothing more: the fields named here as given, every other one zero.
struct ElfSegment {
  std::uint64_t offset = 0;  // p_offset
  std::uint64_t filesz = 0;  // p_filesz
  std::uint32_t type = 0;    // p_type
};
struct ElfLayout {
  bool wide = true;           // ELFCLASS64, else ELFCLASS32
  std::uint16_t type = 0;     // e_type
  std::uint16_t machine = 0;  // e_machine
  std::uint32_t version = 0;  // e_version
  bool headerSize = false;    // e_ehsize given (else left zero)
  std::uint64_t shoff = 0;    // e_shoff
  std::uint16_t shentsize = 0;
  std::uint16_t shnum = 0;
  std::vector<ElfSegment> segments;  // e_phoff is the header's end, e_phnum their number
};
Bytes ElfHeaders(const ElfLayout& layout);

// An identity record with a valid checksum: the signature, Version 1, Size 64, the model and
// version `phase``major`.`minor` ("L2.05"), every other field zero. A caller that sets more
// fields calls FixCheckSum again.
formats::IdentityRecord IdentityRecordFor(std::string_view model, std::uint8_t major,
                                          std::uint8_t minor, char phase = 'L');

// A package of `size` bytes as the tool's scans meet one in the field: an MZ program of
// `programSize` random bytes, its Place_Offset record (base name TREVLO, the capsule right
// behind it), then random bytes as compressed firmware looks (a '$' every 256 bytes or so)
// with `record` 64 KiB and 32 bytes before the end, 0xFF in the 64 bytes in front of it.
Bytes RandomPackage(std::size_t size, std::size_t programSize,
                    const formats::IdentityRecord& record);

// A package as a test needs one: a 1 KiB MZ program image that itself holds both signatures
// (as the tool's own code does), then whatever the test appends.
class PackageBytes {
 public:
  static constexpr std::size_t kProgramSize = 1024;

  PackageBytes();

  PackageBytes& Append(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  template <std::size_t N>
  PackageBytes& Append(const std::array<std::uint8_t, N>& block) {
    bytes_.insert(bytes_.end(), block.begin(), block.end());
    return *this;
  }
  PackageBytes& Fill(std::size_t count, std::uint8_t value = 0xFF) {
    bytes_.insert(bytes_.end(), count, value);
    return *this;
  }
  PackageBytes& PlaceOffset(std::uint32_t offset, std::string_view baseName);
  PackageBytes& Capsule(std::uint32_t imageSize);
  PackageBytes& Identity(std::string_view model, std::uint8_t major, std::uint8_t minor) {
    return Append(IdentityRecordFor(model, major, minor).Encode());
  }

  std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace trevlo::test_support
