// The firmware start-up's reading of a flash request variable and of the package it names:
// CheckFlashRequest on arbitrary request data and file bytes, and, when the input asks for
// it, the whole start-up on a board whose store holds the request and whose drive C holds
// the package, flashing whatever image passes.
//
// Input: chunks (chunks.h): 0 the request variable's data, 1 the package file, 2 choices.
// Choices: [0] bit 0: the board runs without an identity record (no model to match); bit 1:
// the file cannot be opened; bit 2: run the whole start-up on a board as well; bit 3: the
// firmware trusts the seed signer's certificate (tests/support/seed_signer.h), so that the
// capsule's authentication and its signature are read, checked and, for the signed seed, hold;
// [1] then the last monotonic count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/fw/board_firmware.h"
#include "board/fw/flash_package_check.h"
#include "board/fw/flash_startup.h"
#include "board/instance/virtual_board.h"
#include "check.h"
#include "chunks.h"
#include "formats/capsule_header.h"
#include "formats/firmware_area.h"
#include "formats/flash_request.h"
#include "memory_dos.h"
#include "package/package_rules.h"
#include "package/package_signature.h"
#include "support/seed_signer.h"
#include "temp_file.h"

namespace {

using namespace trevlo;
using fuzz::Check;

enum Piece : std::size_t { kRequest, kPackage, kChoices, kPieceCount };
constexpr std::uint8_t kNoBoardModel = 0x01;
constexpr std::uint8_t kNoFile = 0x02;
constexpr std::uint8_t kWholeStartUp = 0x04;
constexpr std::uint8_t kTrustsCertificate = 0x08;

constexpr std::string_view kModel = "TR-B450 PRO";
// The name the package has on the board's drive C, as the tool's copy would.
constexpr std::string_view kPackageName = "TRVFLASH.EXE";

const package::CertificateSet& TrustedCertificate() {
  static const std::unique_ptr<package::CertificateSet> certificate = [] {
    const std::string& pem = test_support::SeedSigner().certificatePem;
    std::string problem;
    auto made = package::CertificateSet::FromPem(
        std::span(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size()), problem);
    Check(made != nullptr);
    return made;
  }();
  return *certificate;
}

void CheckAlone(std::span<const std::uint8_t> request, const std::vector<std::uint8_t>& package,
                std::uint8_t choices, std::uint8_t lastCount) {
  board::fw::FlashPolicy policy;
  policy.acceptsCapsule = [](const formats::Guid& guid) {
    return guid == formats::CapsuleHeader::kTrevloPackageGuid;
  };
  if ((choices & kNoBoardModel) == 0)
    policy.boardModel = std::string(kModel);
  if ((choices & kTrustsCertificate) != 0) {
    policy.trustedCertificates = &TrustedCertificate();
    policy.rollback.lastCount = lastCount;
  }
  const board::fw::OpenDosFile open = [&](std::string_view) -> std::unique_ptr<platform::DosFile> {
    if ((choices & kNoFile) != 0)
      return nullptr;
    return std::make_unique<fuzz::MemoryFile>(package);
  };
  std::string report;
  const board::fw::FlashCheck check = board::fw::CheckFlashRequest(
      request, open, policy, [&](std::string_view line) { report.append(line).push_back('\n'); });
  if (check.accepted) {
    // The image lies inside the package, in front of its trailer.
    Check(check.imageSize != 0 && check.imageSize <= package::kMaxImageSize);
    Check(check.imageSize < package.size());
    Check(check.mappedImage.size() ==
          std::min<std::uint64_t>(check.imageSize, formats::kFirmwareAreaSize));
    Check(check.imageRecord.CheckSumOk());
    // A board that trusts a certificate accepts only a signed package, never an older one.
    if ((choices & kTrustsCertificate) != 0)
      Check(check.monotonicCount && *check.monotonicCount >= lastCount);
  } else {
    Check(!check.reason.empty());
  }
}

void WholeStartUp(const fuzz::Chunk& request, const std::vector<std::uint8_t>& package,
                  std::uint8_t choices) {
  const std::filesystem::path drive = fuzz::ScratchFolder() / "C";
  std::filesystem::create_directories(drive);
  std::filesystem::remove(drive / kPackageName);
  if ((choices & kNoFile) == 0)
    fuzz::WriteScratchFile("C/" + std::string(kPackageName), package);

  std::string toml = "[memory]\nram_mib = 16\n[dos]\ndrive_c = \"C\"\n";
  if ((choices & kNoBoardModel) == 0)
    toml += "[identity]\nmodel = \"" + std::string(kModel) + "\"\n";
  const auto made = board::instance::VirtualBoard::FromToml(toml, fuzz::ScratchFolder());
  Check(made.ok());
  const std::unique_ptr<board::instance::VirtualBoard>& built = *made;
  // A store holds no empty variable: an empty request is no request.
  const bool stored = request && !request->empty();
  if (stored) {
    built->firmware().variables().Load(
        {{board::fw::WidenName(formats::FlashRequest::kVariableName),
          formats::FlashRequest::kVendorGuid, formats::FlashRequest::kAttributes,
          fuzz::ChunkBytes(request)}});
  }
  const board::fw::FlashStartUpResult result = board::fw::FlashStartUp::Run(*built, {});
  Check(stored == result.requestBytes.has_value());
  if (stored)
    Check(result.requestDeleted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<fuzz::Chunk> pieces = fuzz::DecodeChunks(std::span(data, size), kPieceCount);
  const std::vector<std::uint8_t> package = fuzz::ChunkBytes(pieces[kPackage]);
  const std::uint8_t choices =
      pieces[kChoices] && !pieces[kChoices]->empty() ? (*pieces[kChoices])[0] : 0;

  const std::uint8_t lastCount =
      pieces[kChoices] && pieces[kChoices]->size() > 1 ? (*pieces[kChoices])[1] : 0;
  CheckAlone(pieces[kRequest].value_or(std::span<const std::uint8_t>()), package, choices,
             lastCount);
  if ((choices & kWholeStartUp) != 0)
    WholeStartUp(pieces[kRequest], package, choices);
  return 0;
}
