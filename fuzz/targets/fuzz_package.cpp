// The package readers on arbitrary file bytes: trevlo-pack inspect's analysis and report, and
// the tool's own scans of its file (the Place_Offset record, the identity record check, the
// signature scan with buffers of every size) and the flash request it builds from them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "formats/identity_record.h"
#include "formats/place_offset.h"
#include "memory_dos.h"
#include "pack/package_analysis.h"
#include "package/package_signature.h"
#include "support/seed_signer.h"
#include "tool/flash_request_data.h"
#include "tool/package_image_check.h"
#include "tool/place_offset_search.h"
#include "tool/signature_scan.h"

namespace {

using namespace trevlo;

// Walks every block of a scan with a small buffer, so that blocks and signatures straddle
// the buffer's refills.
void ScanAll(platform::DosFile& file, std::string_view signature, std::size_t blockLength,
             std::size_t bufferSize) {
  tool::SignatureScan scan(file, 0, signature, blockLength, bufferSize);
  tool::ScanBlock block;
  std::uint64_t previous = 0;
  bool first = true;
  while (scan.Next(block)) {
    // Blocks come in file order, never overlapping, each beginning with a '$'.
    fuzz::Check((first || block.offset >= previous) && !block.bytes.empty() &&
                block.bytes[0] == '$' && block.bytes.size() <= blockLength);
    previous = block.offset + block.bytes.size();
    first = false;
  }
}

const package::CertificateSet& SeedCertificate() {
  static const std::unique_ptr<package::CertificateSet> certificate = [] {
    const std::string& pem = test_support::SeedSigner().certificatePem;
    std::string problem;
    auto made = package::CertificateSet::FromPem(
        std::span(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size()), problem);
    fuzz::Check(made != nullptr);
    return made;
  }();
  return *certificate;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  // The last byte, when there is one, picks the scans' buffer sizes.
  const std::size_t extra = size == 0 ? 0 : data[size - 1] % 64;

  {
    fuzz::MemoryFile file(bytes);
    // Verified against the seed signer's certificate, as inspect --verify does: the signed
    // seed's signature holds for it.
    const pack::PackageAnalysis analysis = pack::AnalyzePackage(file, &SeedCertificate());
    std::ostringstream report;
    pack::PrintAnalysis(analysis, report);
  }
  {
    fuzz::MemoryFile file(bytes);
    formats::PlaceOffset place;
    if (tool::FindPlaceOffset(file, place)) {
      std::vector<std::uint8_t> request;
      tool::RequestOptions options;
      options.all = true;
      tool::BuildFlashRequest(options, place.Offset,
                              base::DynString(("C:\\" + place.BaseNameText() + ".EXE").c_str()),
                              request);
    }
    std::ostringstream progress;
    tool::CheckPackageImage(file, 1, 0, base::DynString("TR-B450 PRO"), progress);
  }
  {
    fuzz::MemoryFile file(bytes);
    ScanAll(file, formats::PlaceOffset::kSignature, formats::PlaceOffset::kSize,
            formats::PlaceOffset::kSize + extra);
    ScanAll(file, formats::IdentityRecord::kSignature, formats::IdentityRecord::kSize,
            formats::IdentityRecord::kSize + extra);
    std::array<std::uint8_t, formats::IdentityRecord::kSize> block{};
    tool::FindSignature(file, extra, formats::IdentityRecord::kSignature, block,
                        formats::IdentityRecord::kSize + extra);
  }
  return 0;
}
