/*
 * Judges a flash request by running a chain of checks that share one object and stop at the first
 * refusal. Each stage leaves in the members what later ones need: the open file, the end of the
 * package body, the image's bounds, the signature and its count. Headers are read by seeking; then
 * one sequential pass hashes the body and hands the image to the sink. The signature, identity
 * record, model and version are judged only after that pass, so a refusal can still follow a
 * complete image.
 */
#include "board/fw/flash_package_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

#include "board/fw/identity_placement.h"
#include "formats/capsule_header.h"
#include "formats/package_trailer.h"
#include "package/package_rules.h"

namespace trevlo::board::fw {
namespace {

using formats::CapsuleHeader;
using formats::FlashRequest;
using package::CapsuleFault;

// `digits` is a minimum width: Hex(0x1F, 4) gives 0x001F, and a wider value is printed whole. The
// longest result, 0x with 16 digits and the terminator, takes 19 of the 24 bytes.
std::string Hex(unsigned long long value, int digits = 8) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, value);
  return text;
}

// The text in double quotes, any byte that is not printable ASCII as \xHH.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned they fail the second. Both ways they are escaped.
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(c);
    } else {
      char escape[8];
      // Without the cast a negative char would be widened with its sign, and 0xE9 would print as
      // FFFFFFE9 instead of E9.
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
      out += escape;
    }
  }
  return out + "\"";
}

// The model name as the tool compares it: upper case, without blanks at either end and
// without trailing dots.
std::string ComparableModel(std::string_view name) {
  std::string text(name);
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  // Blanks go before dots: " ab1.. " becomes " AB1.. ", then "AB1..", then "AB1". A name of blanks
  // alone has already returned as empty.
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  while (!text.empty() && text.back() == '.')
    text.pop_back();
  return text;
}

// The file's next bytes, as many as there are up to buffer's size.
std::size_t ReadAll(platform::DosFile& file, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // A read may give fewer bytes than asked for, so only a read of zero bytes ends the loop. The
    // caller has to compare the returned count with what it needs.
    const std::size_t got = file.Read(buffer.subspan(done));
    if (got == 0)
      break;
    done += got;
  }
  return done;
}

// The file's bytes from `offset`, as many as there are up to buffer's size.
std::size_t ReadAt(platform::DosFile& file, std::uint64_t offset, std::span<std::uint8_t> buffer) {
  // A failed seek returns 0, which the caller sees as a short read.
  if (!file.Seek(static_cast<std::int64_t>(offset), platform::SeekOrigin::kBegin))
    return 0;
  return ReadAll(file, buffer);
}

// The path's problem as a DOS path of the request ("" when it has none).
std::string PathProblem(const std::u16string& path) {
  if (path.empty())
    return "the request names no file";
  // Tested before the root check, so that "C:\X.ROM" is refused for its drive and not for its
  // first character.
  if (path.find(u':') != std::u16string::npos)
    return "the request's path names a drive; the firmware reads only drive C";
  if (path.front() != u'\\')
    return "the request's path does not begin at the drive's root (\"\\\")";
  for (const char16_t unit : path) {
    if (unit < 0x20 || unit > 0xFF)
      return "the request's path holds the code unit " + Hex(unit, 4) +
             ", which is no 8-bit DOS character";
  }
  return {};
}

// Serves one request. It holds references to the arguments of CheckFlashRequest and writes
// straight into its result, so it must not outlive that call, and what was learned before a
// refusal stays in the result.
class Checker {
 public:
  Checker(const OpenDosFile& open, const FlashPolicy& policy, const StepSink& step, ImageSink* sink,
          FlashCheck& result)
      : open_(open), policy_(policy), step_(step), sink_(sink), r_(result) {}

  // The order matters. Authentication creates the signature object that Trailer feeds, Signature
  // needs the image digest gathered by Trailer, and Model and VersionFloor need the record Image
  // finds.
  bool Run(std::span<const std::uint8_t> data) {
    return Request(data) && OpenFile() && Capsule() && Authentication() && Trailer() &&
           Signature() && Image() && Model() && VersionFloor();
  }

 private:
  // Returns false in every case, so a stage can refuse and end the chain in one statement.
  bool Refuse(std::string reason) {
    r_.reason = std::move(reason);
    return false;
  }
  void Step(const std::string& line) {
    if (step_)
      step_(line);
  }

  bool Request(std::span<const std::uint8_t> data) {
    FlashRequest q;
    if (!FlashRequest::DecodeFields(data, q))
      return Refuse("the request's " + std::to_string(data.size()) +
                    " bytes are not a 9-byte header followed by whole UCS-2 characters");
    // Kept before the values are judged, so a refused request can still be shown by its fields.
    r_.request = q;
    Step("request: RequestType " + std::to_string(q.RequestType) + ", OptionFlags " +
         Hex(q.OptionFlags, 4) + ", TotalSize " + std::to_string(q.TotalSize) + ", Offset " +
         Hex(q.Offset) + ", path " + Quoted(q.PathText()));
    if (q.RequestType != FlashRequest::kRequestType)
      return Refuse("RequestType " + std::to_string(q.RequestType) + " is not 2, a flash request");
    if (q.HeaderEnd != 0)
      return Refuse("the request's HeaderEnd byte is " + Hex(q.HeaderEnd, 2) + ", not 0");
    if (q.TotalSize != data.size())
      return Refuse("TotalSize " + std::to_string(q.TotalSize) + " does not match the request's " +
                    std::to_string(data.size()) + " bytes");
    if (const std::string problem = PathProblem(q.RequestPath); !problem.empty())
      return Refuse(problem);
    Step("options: " + OptionFlagsText(q.OptionFlags) + " (reported, not acted on)");
    return true;
  }

  bool OpenFile() {
    path_ = "C:" + r_.request->PathText();
    file_ = open_(path_);
    if (file_ == nullptr)
      return Refuse(path_ + " cannot be opened: there is no such file on drive C");
    // The position at the end of the file is its size; a negative one must be caught before the
    // unsigned conversion below. The position may stay there, as later reads seek first.
    if (!file_->Seek(0, platform::SeekOrigin::kEnd) || file_->Tell() < 0)
      return Refuse(path_ + " cannot be read");
    size_ = static_cast<std::uint64_t>(file_->Tell());
    Step("file: " + path_ + ", " + std::to_string(size_) + " bytes");
    return true;
  }

  bool Capsule() {
    const std::uint64_t offset = r_.request->Offset;
    const auto body = package::PackageBody(size_);
    if (!body)
      return Refuse(path_ + " is too short to hold a package's 32-byte trailer");
    // This is also the offset of the trailer's first byte, where Trailer reads the stored digest.
    bodyEnd_ = *body;
    CapsuleHeader c;
    const formats::ReadAt read = [this](std::uint64_t at, std::span<std::uint8_t> buffer) {
      return ReadAt(*file_, at, buffer);
    };
    if (package::ReadCapsuleHeader(read, bodyEnd_, offset, c) != CapsuleFault::kNone)
      return Refuse("the capsule header at Offset " + Hex(offset) + " does not lie within the " +
                    std::to_string(bodyEnd_) + " bytes before the file's trailer");
    // Set before the GUID is accepted, so the recorded result of a refused capsule can still name
    // it.
    r_.capsuleGuid = c.CapsuleGuid;
    Step("capsule: at " + Hex(offset) + ", CapsuleGuid " + c.CapsuleGuid.ToString() +
         ", HeaderSize " + std::to_string(c.HeaderSize) + ", Flags " + Hex(c.Flags) +
         ", CapsuleImageSize " + std::to_string(c.CapsuleImageSize));
    // A policy without a callback accepts no capsule; calling an empty std::function would throw.
    // The GUID is judged before the sizes, so a foreign capsule is refused for its GUID.
    if (!policy_.acceptsCapsule || !policy_.acceptsCapsule(c.CapsuleGuid))
      return Refuse("the capsule GUID " + c.CapsuleGuid.ToString() +
                    " is not one this board accepts");
    const CapsuleFault fault = package::CheckCapsuleSizes(c, offset, bodyEnd_, layout_);
    // Copied before the switch because the message for an image that is too large prints the size.
    imageStart_ = layout_.imageStart;
    imageSize_ = layout_.imageSize;
    switch (fault) {
      case CapsuleFault::kNone:
        return true;
      case CapsuleFault::kHeaderOutside:
      case CapsuleFault::kHeaderSize:
        return Refuse("the capsule's HeaderSize " + std::to_string(c.HeaderSize) +
                      " is not between 28 and its CapsuleImageSize " +
                      std::to_string(c.CapsuleImageSize));
      case CapsuleFault::kBeyondTrailer:
        return Refuse("the capsule's CapsuleImageSize " + std::to_string(c.CapsuleImageSize) +
                      " reaches " + Hex(offset + c.CapsuleImageSize) + ", beyond the " +
                      std::to_string(bodyEnd_) + " bytes before the file's trailer");
      case CapsuleFault::kNoImage:
        return Refuse("the capsule holds no firmware image");
      case CapsuleFault::kImageTooLarge:
        return Refuse("the image's " + std::to_string(imageSize_) +
                      " bytes do not fit the board's flash part of " +
                      std::to_string(package::kMaxImageSize) + " bytes");
    }
    // Reached only by a fault value that has no case above; it refuses, so a new value is not
    // accepted by accident.
    return Refuse("the capsule cannot be judged");
  }

  // A board that trusts certificates flashes only a package signed for one of them, and never
  // one older than the last it flashed.
  bool Authentication() {
    const package::CertificateSet* trusted = policy_.trustedCertificates;
    // Leaves `signature_` null, which makes Trailer skip the signature's hashing and Signature
    // pass.
    if (trusted == nullptr)
      return true;
    const formats::ReadAt read = [this](std::uint64_t at, std::span<std::uint8_t> buffer) {
      return ReadAt(*file_, at, buffer);
    };
    const package::AuthenticationRead a = package::ReadAuthentication(read, layout_);
    if (!a.present)
      return Refuse(
          "the package is not signed: this board flashes only packages signed for its trusted " +
          trusted->Named());
    if (!a.problem.empty())
      return Refuse(a.problem);
    std::string problem;
    // Begun before the image is read, so that Trailer can feed it the bytes in its single pass.
    signature_ = package::SignatureCheck::Begin(a.authentication.CertData, problem);
    if (signature_ == nullptr)
      return Refuse("the package's signature cannot be read: " + problem);
    count_ = a.authentication.MonotonicCount;
    // Who the signature names is a claim until it is checked.
    Step("authentication: monotonic count " + std::to_string(count_) + ", claims to be signed by " +
         signature_->signer());
    if (!signature_->policyProblem().empty())
      return Refuse(signature_->policyProblem());
    // The count is still only the package's claim here. Testing it now refuses an old package
    // before the whole file is read; Signature later checks the same count along with the image.
    problem = CountFloorProblem(policy_.rollback, count_);
    return problem.empty() || Refuse(std::move(problem));
  }

  bool Signature() {
    if (signature_ == nullptr)
      return true;
    std::string problem;
    // Finish comes after Trailer has passed the whole image to Update, and takes the count that
    // the floor check used.
    if (signature_->Finish(count_, *policy_.trustedCertificates, problem) !=
        package::SignatureCheck::Result::kHolds)
      return Refuse(problem);
    Step("signature: holds for the trusted certificate " + signature_->anchor() + ": signed by " +
         signature_->signer());
    if (!imageSha_.Finish(r_.imageSha256))
      return Refuse("the image's SHA-256 cannot be computed");
    // This part of the rollback check needs the image's digest, so it cannot stand beside the
    // floor check in Authentication.
    problem = RepeatedCountProblem(policy_.rollback, count_, r_.imageSha256);
    if (!problem.empty())
      return Refuse(problem);
    // Set only once the signature holds, as the caller keeps this count as the new flash state.
    r_.monotonicCount = count_;
    return true;
  }

  bool VersionFloor() {
    if (policy_.trustedCertificates == nullptr)
      return true;
    // Runs last because the version comes from the record that Image stored.
    if (std::string problem = VersionFloorProblem(policy_.rollback, r_.imageRecord);
        !problem.empty())
      return Refuse(std::move(problem));
    return true;
  }

  // The one pass over the file: every byte before the trailer is hashed, and the image's
  // bytes go to the sink as they pass, its last 128 KiB kept for the identity record.
  bool Trailer() {
    constexpr std::size_t kPieceSize = std::size_t{128} * 1024;
    std::vector<std::uint8_t> piece(kPieceSize);
    const std::uint64_t imageEnd = imageStart_ + imageSize_;
    // An offset in the file, not in the image. With the image at 0x100 and 0x50000 bytes long, its
    // last 0x20000 bytes begin at 0x100 + 0x30000 = 0x30100.
    const std::uint64_t mappedFrom = imageStart_ + package::MappedPartOf(imageSize_).from;
    // Sized in full beforehand, since the pieces below are copied to their positions and not
    // appended.
    r_.mappedImage.assign(static_cast<std::size_t>(imageEnd - mappedFrom), 0);
    // The sink is first touched here, so a package refused for its header or authentication never
    // starts an image write.
    if (sink_ != nullptr)
      sink_->Begin(imageSize_);
    formats::Sha256 sha;
    if (!file_->Seek(0, platform::SeekOrigin::kBegin))
      return Refuse(path_ + " cannot be read to check its trailer");
    for (std::uint64_t at = 0; at < bodyEnd_;) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, bodyEnd_ - at));
      const std::span<std::uint8_t> bytes = std::span(piece).first(want);
      // The size was taken when the file was opened, so fewer bytes than that mean a failed read
      // or a shortened file.
      if (ReadAll(*file_, bytes) != want)
        return Refuse(path_ + " cannot be read to check its trailer");
      sha.Update(bytes);
      const std::uint64_t end = at + want;
      // Both ranges exclude their end. For an image at 0x100 to 0x50100, the first piece, 0 to
      // 0x20000, gives the sink 0x1FF00 bytes from 0x100 on.
      if (end > imageStart_ && at < imageEnd) {
        const std::uint64_t from = std::max(at, imageStart_), to = std::min(end, imageEnd);
        const auto part = std::span<const std::uint8_t>(bytes).subspan(
            static_cast<std::size_t>(from - at), static_cast<std::size_t>(to - from));
        if (sink_ != nullptr)
          sink_->Write(part);
        if (signature_ != nullptr) {
          signature_->Update(part);
          imageSha_.Update(part);
        }
        if (to > mappedFrom) {
          // In the same example the second piece starts at 0x20000 and keeps its bytes from
          // 0x30100 on, at position 0; the third starts at 0x40000 and lands at 0xFF00.
          const std::uint64_t keepFrom = std::max(from, mappedFrom);
          const auto kept = part.subspan(static_cast<std::size_t>(keepFrom - from));
          std::copy(kept.begin(), kept.end(),
                    r_.mappedImage.begin() + static_cast<std::ptrdiff_t>(keepFrom - mappedFrom));
        }
      }
      at = end;
    }
    formats::PackageTrailer expected{}, stored{};
    // `bodyEnd_` bytes were hashed, so the digest does not cover the trailer itself.
    if (!sha.Finish(expected) || ReadAt(*file_, bodyEnd_, stored) != stored.size())
      return Refuse(path_ + " cannot be read to check its trailer");
    if (expected != stored)
      return Refuse(
          "the trailer does not match the package's contents: the package is damaged or was "
          "changed after it was built");
    Step("trailer: SHA-256 matches");
    return true;
  }

  bool Image() {
    r_.imageSize = imageSize_;
    // The second argument tells where the mapped bytes begin in the image, as the offset reported
    // below counts from the image's start.
    const auto found =
        package::FindFirmwareRecord(r_.mappedImage, package::MappedPartOf(imageSize_).from);
    if (!found)
      return Refuse(
          "the image holds no identity record with a valid checksum in its last 128 KiB, where "
          "the firmware area shows it");
    r_.imageRecord = found->record;
    Step("image: " + std::to_string(imageSize_) + " bytes, identity record at image offset " +
         Hex(found->imageOffset) + ": model " + Quoted(r_.imageRecord.ModelNameText()) +
         ", version " + r_.imageRecord.VersionText() + ", date " + r_.imageRecord.DateText());
    return true;
  }

  bool Model() {
    const std::string image = r_.imageRecord.ModelNameText();
    // Without a running record there is nothing to compare with, so every image is refused, not
    // accepted unchecked.
    if (!policy_.boardModel)
      return Refuse(
          "the running firmware has no identity record to check the image's model against");
    if (ComparableModel(image) != ComparableModel(*policy_.boardModel))
      return Refuse("the image is for the model " + Quoted(image) + ", not this board's " +
                    Quoted(*policy_.boardModel));
    Step("model: " + Quoted(image) + " is this board's");
    return true;
  }

  const OpenDosFile& open_;
  const FlashPolicy& policy_;
  const StepSink& step_;
  ImageSink* sink_;
  FlashCheck& r_;
  std::string path_;
  std::unique_ptr<platform::DosFile> file_;
  // The first three are a size and offsets counted from the start of the file; `imageSize_` is a
  // length.
  std::uint64_t size_ = 0, bodyEnd_ = 0, imageStart_ = 0, imageSize_ = 0;
  package::CapsuleLayout layout_;
  // Null on a board without trusted certificates; Trailer and Signature go by that.
  std::unique_ptr<package::SignatureCheck> signature_;
  // Covers the image's bytes alone, unlike the local digest in Trailer, which covers the whole
  // body.
  formats::Sha256 imageSha_;
  std::uint64_t count_ = 0;
};

}  // namespace

std::string OptionFlagsText(std::uint16_t flags) {
  const std::pair<std::uint16_t, const char*> options[] = {
      {FlashRequest::kOptionC, "/C"},     {FlashRequest::kOptionX, "/X"},
      {FlashRequest::kOptionMe, "/ME"},   {FlashRequest::kOptionAll, "/ALL"},
      {FlashRequest::kOptionGbe, "/GBE"}, {FlashRequest::kOptionHole, "/HOLE"},
      {FlashRequest::kOptionPel, "/PEL"},
  };
  std::string text;
  // Starts with every set bit and loses each one that gets a name; what remains is printed as hex.
  // If 0x4000 has no name, it gives "/C bits 0x4000" together with /C.
  std::uint16_t rest = flags;
  for (const auto& [bit, name] : options) {
    if ((flags & bit) != 0) {
      text += text.empty() ? name : std::string(" ") + name;
      rest = static_cast<std::uint16_t>(rest & ~bit);
    }
  }
  if (rest != 0)
    text.append(text.empty() ? "" : " ").append("bits ").append(Hex(rest, 4));
  return text.empty() ? "none" : text;
}

FlashCheck CheckFlashRequest(std::span<const std::uint8_t> request, const OpenDosFile& open,
                             const FlashPolicy& policy, const StepSink& step, ImageSink* sink) {
  FlashCheck result;
  result.accepted = Checker(open, policy, step, sink, result).Run(request);
  if (!result.accepted) {
    // A late refusal comes after these were filled, so they are emptied to keep a refused image
    // from being used. The request and the capsule GUID stay for the caller's report.
    result.imageSize = 0;
    result.monotonicCount.reset();
    result.mappedImage.clear();
  }
  return result;
}

}  // namespace trevlo::board::fw
