#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/fw/rollback_floor.h"
#include "formats/flash_request.h"
#include "formats/guid.h"
#include "formats/identity_record.h"
#include "package/package_signature.h"
#include "platform/dos.h"

namespace trevlo::board::fw {

// Opens a file on drive C for reading by its DOS path ("C:\TOOL.EXE"); nullptr when there is
// none. Paths never reach outside the drive.
using OpenDosFile = std::function<std::unique_ptr<platform::DosFile>(std::string_view dosPath)>;
// Takes one line of the start-up's report.
using StepSink = std::function<void(std::string_view line)>;

// What the firmware knows of the board when it judges a package.
struct FlashPolicy {
  std::function<bool(const formats::Guid&)> acceptsCapsule;
  // The running identity record's model name; none when the board runs without one.
  std::optional<std::string> boardModel;
  // The certificates the firmware trusts; none: any whole package is flashed, signed or not,
  // and its authentication is not looked at.
  const package::CertificateSet* trustedCertificates = nullptr;
  // With trusted certificates: what the package must not fall below.
  RollbackFloor rollback;
};

// Where the firmware image goes while the package is read: Begin once the capsule gives the
// image's size, then Write with every byte of it, in order, in pieces. The judgement may still
// refuse the package after the last piece: what the sink took counts only once it accepts.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  virtual void Begin(std::uint64_t size) = 0;
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

struct FlashCheck {
  bool accepted = false;
  std::string reason;  // why not
  // The request's fields, when the data holds a header and whole UCS-2 characters.
  std::optional<formats::FlashRequest> request;
  // The capsule header's GUID, once the header was read.
  std::optional<formats::Guid> capsuleGuid;
  // Accepted: the image's size and its last 128 KiB (all of a shorter image), the part the
  // firmware area shows; the whole image went to the sink.
  std::uint64_t imageSize = 0;
  std::vector<std::uint8_t> mappedImage;
  formats::IdentityRecord imageRecord;
  // Accepted by a board with trusted certificates: the package's monotonic count and the
  // SHA-256 of its image.
  std::optional<std::uint64_t> monotonicCount;
  std::array<std::uint8_t, 32> imageSha256{};
};

// The firmware start-up's judgement of a flash request (the variable's data) and the package
// it names, step by step, each step reported:
//
// 1. the request: a 9-byte header with whole UCS-2 characters behind it, RequestType 2,
//    HeaderEnd 0, TotalSize equal to the data's size, and a path of 8-bit characters that
//    begins with "\" and names no drive; the option bits are reported, not acted on;
// 2. the file: C: followed by the path, opened on drive C;
// 3. the capsule at the request's Offset: a capsule GUID the board accepts, and the package
//    rules (package/package_rules.h) for its header and sizes;
// 4. on a board with trusted certificates, the authentication in the capsule's header area:
//    an EFI_FIRMWARE_IMAGE_AUTHENTICATION whose signature passes the signature policy
//    (package/signature_policy.h) and whose monotonic count is not below the rollback floor;
// 5. the trailer: the SHA-256 of every byte before it; with trusted certificates also the
//    signature over the image and the count, which must hold for one of them, and an equal
//    count only for the very image flashed with it;
// 6. the image: the record the package rules find in its last 128 KiB (the part the firmware
//    area shows), for the board's model (compared without letter case, blanks at either end
//    and trailing dots); with trusted certificates, a version not below the running
//    firmware's minimum (board/fw/rollback_floor.h).
//
// The first failed check ends the judgement with its reason. The file is read once from its
// start in bounded pieces, hashed for the trailer as it goes, the image's bytes handed to
// `sink` (when given) on the way: nothing but a piece and the image's last 128 KiB is held.
FlashCheck CheckFlashRequest(std::span<const std::uint8_t> request, const OpenDosFile& open,
                             const FlashPolicy& policy, const StepSink& step,
                             ImageSink* sink = nullptr);

// "/C /PEL" for the option bits set, with any bits no option sets as hex.
std::string OptionFlagsText(std::uint16_t flags);

}  // namespace trevlo::board::fw
