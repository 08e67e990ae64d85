#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/capsule_header.h"
#include "formats/identity_record.h"
#include "formats/little_endian.h"
#include "formats/place_offset.h"

namespace trevlo::tool {

// A package as a test needs one: a 1 KiB MZ program image that itself holds both signatures
// (as the tool's own code does), then whatever the test appends.
class PackageBytes {
 public:
  static constexpr std::size_t kProgramSize = 1024;

  PackageBytes() : bytes_(kProgramSize, 0x90) {
    bytes_[0] = 'M', bytes_[1] = 'Z';
    formats::StoreLe16(bytes_, 2, 0);  // full last page
    formats::StoreLe16(bytes_, 4, 2);  // two pages
    // Decoys in the program's data: a scan from the file start would take them.
    Put(0x100, formats::IdentityRecord::kSignature);
    Put(0x140, formats::PlaceOffset::kSignature);
  }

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
  PackageBytes& PlaceOffset(std::uint32_t offset, std::string_view baseName) {
    formats::PlaceOffset r;
    r.SetSignature();
    r.Offset = offset;
    r.SetBaseName(baseName);
    return Append(r.Encode());
  }
  PackageBytes& Capsule(std::uint32_t imageSize) {
    formats::CapsuleHeader h;
    h.CapsuleGuid = formats::CapsuleHeader::kTrevloPackageGuid;
    h.HeaderSize = formats::CapsuleHeader::kSize;
    h.CapsuleImageSize = static_cast<std::uint32_t>(formats::CapsuleHeader::kSize + imageSize);
    return Append(h.Encode());
  }
  PackageBytes& Identity(std::string_view model, std::uint8_t major, std::uint8_t minor) {
    formats::IdentityRecord r;
    r.SetSignature();
    r.Version = 1;
    r.Size = 64;
    std::memcpy(r.ModelName.data(), model.data(), std::min(model.size(), r.ModelName.size()));
    r.PhaseCode = 'L';
    r.MajorVersion = major;
    r.MinorVersion = minor;
    r.FixCheckSum();
    return Append(r.Encode());
  }

  std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t> bytes() const { return bytes_; }

 private:
  void Put(std::size_t at, std::string_view text) {
    std::memcpy(bytes_.data() + at, text.data(), text.size());
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace trevlo::tool
