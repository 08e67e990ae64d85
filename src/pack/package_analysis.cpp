/*
 * Examines a package from the end of its program image onwards and gathers errors and warnings in
 * a PackageAnalysis, which PrintAnalysis shows. Run goes through the Place_Offset record, the
 * capsule, its signature, the identity records and the digests, and later steps rely on fields
 * that earlier ones set. Searches that follow the tool's own scan are set against plain searches
 * of the bytes, to tell a hidden record from an absent one. Hashing can run on a thread beside the
 * record searches, which is why the order of the steps in Run matters.
 */
#include "pack/package_analysis.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "pack/option_text.h"
#include "pack/report_text.h"
#include "pack/work_beside.h"
#include "package/package_rules.h"
#include "tool/own_program_image.h"
#include "tool/tool_texts.h"

namespace trevlo::pack {
namespace {

using formats::CapsuleHeader;
using formats::IdentityRecord;
using formats::PlaceOffset;

std::string Quoted(std::string_view text) {
  return std::string("\"").append(Printable(text)).append("\"");
}

// Offsets of `signature` at or after `from`, in order, read in bounded blocks. Stops when
// `visit` returns true.
template <typename Visit>
void ForEachOccurrence(platform::DosFile& file, std::uint64_t from, std::string_view signature,
                       Visit visit) {
  const formats::ReadAt read = tool::FileReadAt(file);
  std::vector<std::uint8_t> buffer(1 << 16);
  // Consecutive blocks share this many bytes, so a signature lying across a block's end is found
  // whole in the next block. The shared part is too short to hold a signature, so none is reported
  // twice. With an 8-byte signature a full block moves at by 65536 - 7 = 65529. The signature must
  // not be empty, or this would wrap.
  const std::size_t overlap = signature.size() - 1;
  for (std::uint64_t at = from;;) {
    const std::size_t got = read(at, buffer);
    if (got < signature.size())
      return;
    // The signature's first byte found by memchr, the rest compared where it is.
    const std::uint8_t* const begin = buffer.data();
    // The last place where a whole signature still fits; the size test above keeps it from lying
    // before begin.
    const std::uint8_t* const last = begin + (got - signature.size());
    for (const std::uint8_t* p = begin; p <= last; ++p) {
      // Jumps to the next candidate, last included. When the comparison fails or visit wants more,
      // the loop goes on one byte further, so overlapping occurrences are seen too.
      p = static_cast<const std::uint8_t*>(
          std::memchr(p, signature[0], static_cast<std::size_t>(last - p) + 1));
      if (p == nullptr)
        break;
      if (std::memcmp(p, signature.data(), signature.size()) == 0 &&
          visit(at + static_cast<std::uint64_t>(p - begin)))
        return;
    }
    // A block that was not filled is taken as the end of the file.
    if (got < buffer.size())
      return;
    at += got - overlap;
  }
}

std::optional<std::uint64_t> FindFirst(platform::DosFile& file, std::uint64_t from,
                                       std::string_view signature) {
  std::optional<std::uint64_t> found;
  // Returning true ends the search at the first hit.
  ForEachOccurrence(file, from, signature, [&](std::uint64_t at) {
    found = at;
    return true;
  });
  return found;
}

// The '$' that begins the block the tool's scan skips over `target`, so that the record
// starting there is never looked at.
std::optional<std::uint64_t> FindHider(platform::DosFile& file, std::uint64_t start,
                                       std::string_view signature, std::size_t blockLength,
                                       std::uint64_t target) {
  // Repeats the tool's scan with the same start and block length, and looks for a block that
  // begins before target and ends behind it. A 64-byte block at 0x100 reaches up to 0x13F, so it
  // hides a record at 0x120 but not one at 0x140. Gives nothing when no block covers target.
  tool::SignatureScan scan(file, start, signature, blockLength);
  tool::ScanBlock block;
  while (scan.Next(block) && block.offset <= target)
    if (block.offset < target && block.offset + block.bytes.size() > target)
      return block.offset;
  return std::nullopt;
}

// Carries out one analysis. It holds references and pointers to the file, the certificates, the
// digests, the second reader and the result, so these must outlive it; the certificates, the
// digests and the second reader may be null. Findings and hash state build up in it, so Run is for
// one call per object.
class Analyzer {
 public:
  Analyzer(platform::DosFile& file, const package::CertificateSet* verify,
           const WrittenDigests* written, const formats::ReadAt* readBeside, PackageAnalysis& a)
      : file_(file), verify_(verify), written_(written), readBeside_(readBeside), a_(a) {}

  void Run() {
    file_.Seek(0, platform::SeekOrigin::kEnd);
    // A negative position counts as 0, as the cast would otherwise make it a huge size.
    a_.fileSize = static_cast<std::uint64_t>(std::max<std::int64_t>(file_.Tell(), 0));
    a_.program = tool::ReadOwnProgramImage(file_);
    // The searches below start at the program image's end, so without it nothing further can be
    // judged.
    if (a_.program.status != formats::ProgramImageStatus::kOk) {
      Error(std::string("program image: ") + formats::ProgramImageStatusText(a_.program.status) +
            "; the tool cannot tell where its package begins");
      return;
    }
    if (a_.program.end >= a_.fileSize) {
      Error("the program image ends at " + Hex(a_.program.end) + ", and the file holds only " +
            Hex(a_.fileSize) + " bytes: there is no package behind it");
      return;
    }
    CheckPlaceOffset();
    CheckCapsule();
    // The signature is read before the records are sought through the whole file, so that
    // its digest can be taken meanwhile; every finding keeps its place.
    std::vector<Finding> earlier = std::exchange(a_.findings, {});
    CheckSignature();
    // Sets the signature's findings aside and puts the earlier ones back. They are appended once
    // the records have been searched, so the report runs from Place_Offset and capsule through the
    // records to the signature. CheckSecondPlaceOffset needs the earlier list back in place,
    // because secondPlaceAt_ is an index into it.
    std::vector<Finding> signature = std::exchange(a_.findings, std::move(earlier));
    {
      // Joined at the end of this block, so the hash state is complete before CheckDigests reads
      // it. While the thread runs, the searches use file_ and add findings; HashPass therefore
      // reads through the reader it is given, adds no findings, and takes from a_ just the sizes
      // and layout settled before.
      std::jthread beside;
      if (readBeside_ != nullptr)
        beside = std::jthread([this] { HashPass(*readBeside_); });
      CheckSecondPlaceOffset();
      CheckIdentity();
      CheckFirmwareRecord();
    }
    a_.findings.insert(a_.findings.end(), signature.begin(), signature.end());
    // Without a second reader the hashing waits until the searches are done with file_.
    if (readBeside_ == nullptr)
      HashPass(tool::FileReadAt(file_));
    CheckDigests();
  }

 private:
  void Error(std::string text) { a_.findings.push_back({true, std::move(text)}); }
  void Warning(std::string text) { a_.findings.push_back({false, std::move(text)}); }

  // Reports why the tool's scan does not find the record that starts at `actual`.
  void ReportHidden(const char* what, std::string_view signature, std::size_t blockLength,
                    std::uint64_t actual) {
    // Starts where the FindSignature calls start; from another place the scan could fall into
    // different blocks and name the wrong one.
    const auto hider = FindHider(file_, a_.program.end, signature, blockLength, actual);
    Error(std::string(what) + " at " + Hex(actual) + " is hidden from the tool: " +
          (hider ? "its scan takes the " + std::to_string(blockLength) +
                       "-byte block that begins with the '$' at " + Hex(*hider) +
                       " and goes on behind that block"
                 : std::string("its scan passes over it")));
  }

  // Takes the record as the tool's scan finds it. When the scan finds none, a plain search tells
  // whether a record is hidden or absent. The capsule check, and through it the signature and
  // firmware record checks, depend on placeMatch.found.
  void CheckPlaceOffset() {
    std::array<std::uint8_t, PlaceOffset::kSize> block{};
    a_.placeMatch = tool::FindSignature(file_, a_.program.end, PlaceOffset::kSignature, block);
    if (!a_.placeMatch.found) {
      if (const auto actual = FindFirst(file_, a_.program.end, PlaceOffset::kSignature))
        ReportHidden("the Place_Offset record", PlaceOffset::kSignature, PlaceOffset::kSize,
                     *actual);
      else
        Error("no Place_Offset record behind the program image: the tool stops with \"" +
              std::string(tool::texts::kNoPlaceOffset) + "\"");
      return;
    }
    a_.place = PlaceOffset::Decode(block);
    if (a_.placeMatch.length < PlaceOffset::kSize)
      Error("the Place_Offset record at " + Hex(a_.placeMatch.offset) +
            " is cut short by the end of the file");
    if (a_.placeMatch.offset != a_.program.end)
      Warning("the Place_Offset record is at " + Hex(a_.placeMatch.offset) +
              ", not right behind the program image at " + Hex(a_.program.end));
    // Sought with the records in the image (CheckSecondPlaceOffset), told here.
    secondPlaceAt_ = a_.findings.size();
    const std::string baseName = a_.place.BaseNameText();
    // The problem text quotes the name as it stands, so Printable is applied to the whole message.
    // Names of 9 to 11 characters pass this test but are cut: "TREVLOPACK" becomes "TREVLOPA".
    if (const std::string problem = BaseNameProblem(baseName); !problem.empty())
      Error(Printable(problem) + ": a copy of the tool under this name cannot be made");
    else if (baseName.size() > 8)
      Warning("the base name " + Quoted(baseName) + " is cut to " + Quoted(baseName.substr(0, 8)) +
              " for the tool's copy");
  }

  // A second Place_Offset record anywhere behind the first: its warning goes where
  // CheckPlaceOffset left room for it.
  void CheckSecondPlaceOffset() {
    // Empty when CheckPlaceOffset found no first record.
    if (!secondPlaceAt_)
      return;
    // Starts right behind the first record's signature, not behind the record, so a signature
    // within the first record's remaining bytes is reported as well.
    if (const auto second = FindFirst(file_, a_.placeMatch.offset + PlaceOffset::kSignature.size(),
                                      PlaceOffset::kSignature))
      a_.findings.insert(
          a_.findings.begin() + static_cast<std::ptrdiff_t>(*secondPlaceAt_),
          {false, "a second Place_Offset record is at " + Hex(*second) +
                      ": the tool takes only the first, at " + Hex(a_.placeMatch.offset) +
                      ", and a reader that takes another passes the firmware "
                      "another capsule"});
  }

  // Reads the header at the place the Place_Offset record names and judges its sizes. capsuleRead
  // tells that a header was decoded, imageJudged that its sizes passed as well; the signature and
  // firmware record checks require the latter.
  void CheckCapsule() {
    if (!a_.placeMatch.found)
      return;
    a_.capsuleOffset = a_.place.Offset;
    std::array<std::uint8_t, CapsuleHeader::kSize> bytes{};
    // A short read means that the file ends before the header does.
    if (tool::FileReadAt(file_)(a_.capsuleOffset, bytes) != bytes.size()) {
      Error("the Place_Offset record's Offset " + Hex(a_.capsuleOffset) +
            " leaves no room for a capsule header in the file");
      return;
    }
    a_.capsuleRead = true;
    a_.capsule = CapsuleHeader::Decode(bytes);
    if (a_.capsuleOffset != a_.placeMatch.offset + PlaceOffset::kSize)
      Warning("the capsule at " + Hex(a_.capsuleOffset) +
              " does not follow the Place_Offset record");
    const CapsuleHeader& c = a_.capsule;
    // When PackageBody gives no value the trailer counts as starting at 0, which leaves no bytes
    // before it for a capsule.
    const std::uint64_t trailerStart = package::PackageBody(a_.fileSize).value_or(0);
    // The call is given a_.layout, which the messages below and the later steps read.
    switch (package::CheckCapsuleSizes(c, a_.capsuleOffset, trailerStart, a_.layout)) {
      case package::CapsuleFault::kNone:
        a_.imageJudged = true;
        break;
      case package::CapsuleFault::kHeaderOutside:
      case package::CapsuleFault::kHeaderSize:
        Error("capsule HeaderSize " + Hex(c.HeaderSize) + " does not fit between the header's " +
              std::to_string(CapsuleHeader::kSize) + " bytes and CapsuleImageSize " +
              Hex(c.CapsuleImageSize));
        return;
      case package::CapsuleFault::kBeyondTrailer:
        Error("the capsule's sizes reach " + Hex(a_.layout.End()) + ", beyond the file's " +
              Hex(trailerStart) + " bytes before its trailer: the package is cut short");
        return;
      case package::CapsuleFault::kNoImage:
        Error("the capsule holds no firmware image: its HeaderSize equals its CapsuleImageSize");
        return;
      case package::CapsuleFault::kImageTooLarge:
        Error("the image's " + std::to_string(a_.layout.imageSize) +
              " bytes do not fit a board's flash part of " +
              std::to_string(package::kMaxImageSize) + " bytes: the firmware refuses it");
        return;
    }
    // Reached for sizes that passed, since each fault returns above. The comparison keeps the
    // subtraction from wrapping.
    if (a_.layout.End() < trailerStart)
      Warning(std::to_string(trailerStart - a_.layout.End()) +
              " bytes lie between the capsule's end at " + Hex(a_.layout.End()) +
              " and the trailer");
  }

  // The record the flashed firmware carries, against the one the tool checks.
  void CheckFirmwareRecord() {
    // The search below needs a layout whose sizes have passed.
    if (!a_.imageJudged)
      return;
    const auto found = package::FindFirmwareRecord(tool::FileReadAt(file_), a_.layout);
    if (!found) {
      Error(
          "the image holds no identity record with a valid checksum in its last 128 KiB, where "
          "the firmware area shows it: the firmware refuses the package");
      return;
    }
    a_.firmwareRecord = found->record;
    // imageOffset counts from the image's start; adding imageStart makes it a file offset like
    // identityMatch.offset.
    a_.firmwareRecordAt = a_.layout.imageStart + found->imageOffset;
    // The contents are compared, not the places, so an equal record elsewhere in the file is no
    // error. CheckIdentity has to run first, as it fills identity and identityMatch; a record cut
    // short was reported there and is not compared again.
    if (a_.identityMatch.found && a_.identityMatch.length == IdentityRecord::kSize &&
        !(a_.identity == found->record))
      Error("the identity record the tool checks, at " + Hex(a_.identityMatch.offset) +
            ", is not the one the flashed firmware carries, the first valid one in the image's "
            "last 128 KiB, at " +
            Hex(*a_.firmwareRecordAt) + ": " + RecordSummary(found->record));
  }

  // Sets the record the tool's scan takes against the first one with a valid checksum that a plain
  // search finds. The two differ when a block beginning with '$' covers the valid record, or when
  // a signature with a wrong checksum comes first.
  void CheckIdentity() {
    std::array<std::uint8_t, IdentityRecord::kSize> block{};
    a_.identityMatch =
        tool::FindSignature(file_, a_.program.end, IdentityRecord::kSignature, block);
    const auto valid = FindValidIdentityRecord(file_, a_.program.end);
    if (!a_.identityMatch.found) {
      // A record with a valid checksum is named before a bare signature, which may be chance
      // bytes.
      if (const auto actual =
              valid ? valid : FindFirst(file_, a_.program.end, IdentityRecord::kSignature))
        ReportHidden("the identity record", IdentityRecord::kSignature, IdentityRecord::kSize,
                     *actual);
      else
        Error(
            "no identity record in the package: the tool stops with \"The BIOS file does not "
            "support this model!!\"");
      return;
    }
    a_.identity = IdentityRecord::Decode(block);
    const std::uint64_t at = a_.identityMatch.offset;
    // A record cut short gets this error alone; its checksum is not judged as well.
    if (a_.identityMatch.length < IdentityRecord::kSize)
      Error("the identity record at " + Hex(at) + " is cut short by the end of the file");
    else if (!IdentityRecord::CheckSumOk(block))
      Error("the identity record the tool takes, at " + Hex(at) +
            ", has a wrong checksum: the flashed firmware would carry no valid identity record");
    // A valid record before the one the tool takes means that the scan passed over it. A valid one
    // behind it is not reported here.
    if (valid && *valid < at)
      ReportHidden("the valid identity record", IdentityRecord::kSignature, IdentityRecord::kSize,
                   *valid);
    const std::string model = a_.identity.ModelNameText();
    if (!model.empty() && model.back() == '.')
      Error("the model name " + Quoted(model) +
            " ends in '.': the running firmware's name is taken without its trailing dots, so "
            "the tool's model check fails on every board");
    // The layout gives the image's place whenever the header's sizes do, also when the
    // capsule fails the package rules.
    if (a_.capsuleRead && a_.capsule.HeaderSize <= a_.capsule.CapsuleImageSize) {
      const package::CapsuleLayout& image = a_.layout;
      // Both ends are tested, so a record that crosses the image's end counts as outside. After
      // this test at is not below imageStart, and the subtraction in the next one cannot wrap. In
      // an image of 1 MiB the last 128 KiB begin at image offset 0xE0000.
      if (at < image.imageStart || at + IdentityRecord::kSize > image.End())
        Warning("the identity record at " + Hex(at) + " lies outside the capsule's image");
      else if (at - image.imageStart < package::MappedPartOf(image.imageSize).from)
        Warning("the identity record lies " + Hex(image.End() - at) +
                " bytes before the image's end, outside its last 128 KiB where the firmware "
                "and the tool look for it on the board");
    }
  }

  // The trailer must fit behind the program image, not just into the file. Callers test this
  // before they subtract the trailer's size from fileSize, which could wrap otherwise.
  bool TrailerFits() const { return a_.fileSize >= a_.program.end + formats::kPackageTrailerSize; }

  // One read of the package for the digests not known already, the trailer's and the
  // signature's, taken side by side, chunk by chunk, each on a thread of its own.
  void HashPass(const formats::ReadAt& read) {
    const std::uint64_t body = TrailerFits() ? a_.fileSize - formats::kPackageTrailerSize : 0;
    // The body needs hashing unless written_ supplies its digest. The image needs it when there is
    // a signature to judge, without a policy problem, whose signed content written_ does not
    // supply.
    const bool hashBody = TrailerFits() && written_ == nullptr;
    const bool hashImage =
        check_ && check_->policyProblem().empty() && !(written_ && written_->signedContent);
    const std::uint64_t imageStart = a_.layout.imageStart;
    // An image that is not to be hashed gets an empty range, so it does not push the end of the
    // pass out.
    const std::uint64_t imageEnd = hashImage ? a_.layout.End() : imageStart;
    const std::uint64_t end = std::max(hashBody ? body : 0, imageEnd);
    // With a body of 1000 bytes and an image at 200 to 900 the pass runs from 0 to 1000; when the
    // image alone is hashed it runs from 200 to 900.
    std::uint64_t at = hashBody ? 0 : imageStart;
    // Nothing to read: hashReadable_ stays true, so digests known beforehand can still be used.
    if (at >= end)
      return;
    // Each thread takes its own part of every chunk, the body's or the image's, counting the
    // chunks' offsets from the pass's start as they come in order.
    const auto part = [](std::uint64_t from, std::uint64_t to, std::uint64_t& chunkAt,
                         std::span<const std::uint8_t> chunk) {
      // Clamping both ends to the chunk leaves the overlap, which is empty for a chunk wholly
      // outside. For an image at 200 to 900 and a chunk from 0 to 512, a is 200 and b is 512, so
      // 312 bytes are passed on.
      const std::uint64_t a = std::clamp(from, chunkAt, chunkAt + chunk.size());
      const std::uint64_t b = std::clamp(to, chunkAt, chunkAt + chunk.size());
      const auto bytes =
          chunk.subspan(static_cast<std::size_t>(a - chunkAt), static_cast<std::size_t>(b - a));
      // Moves on by the whole chunk, not by the part used, so that it keeps step with the file.
      chunkAt += chunk.size();
      return bytes;
    };
    // Each consumer owns a chunkAt that starts at the pass's start, because the threads need not
    // be at the same chunk. What they capture by reference lives in this method.
    std::vector<WorkBeside::Consume> consumers;
    if (hashBody)
      consumers.push_back([&, chunkAt = at](std::span<const std::uint8_t> chunk) mutable {
        bodySha_.Update(part(0, body, chunkAt, chunk));
      });
    if (hashImage)
      consumers.push_back([&, chunkAt = at](std::span<const std::uint8_t> chunk) mutable {
        check_->Update(part(imageStart, imageEnd, chunkAt, chunk));
      });
    WorkBeside beside(std::move(consumers));
    for (; at < end;) {
      // The last piece is cut to what remains, so a read shorter than asked for is a failure and
      // not the normal end.
      const auto bytes = beside.Slot().first(
          static_cast<std::size_t>(std::min<std::uint64_t>(WorkBeside::kChunk, end - at)));
      hashReadable_ = read(at, bytes) == bytes.size();
      if (!hashReadable_)
        break;
      beside.Hand(bytes);
      at += bytes.size();
    }
    // Also reached after a failed read. The consumers use this method's locals, bodySha_ and
    // check_, so their work must be over before it returns.
    beside.Finish();
  }

  // Uses the state HashPass leaves, so it runs after the pass has ended. The signature is judged
  // before the trailer is compared, and their findings come in that order.
  void CheckDigests() {
    if (!TrailerFits())
      Error("the file is too short to hold a trailer");
    const bool readable = hashReadable_;
    if (check_)
      FinishSignature(readable);
    if (!TrailerFits())
      return;
    const std::uint64_t body = a_.fileSize - formats::kPackageTrailerSize;
    const formats::ReadAt read = tool::FileReadAt(file_);
    formats::PackageTrailer expected{}, stored{};
    // bodySha_ is finished only when the pass computed the body's digest; with written_ given,
    // expected stays unused. The stored trailer is read from the file in both cases, so a digest
    // known from writing is still held against what the file contains.
    a_.trailerChecked = readable && (written_ != nullptr || bodySha_.Finish(expected)) &&
                        read(body, stored) == stored.size();
    // A trailer that could not be checked counts as not matching, and gets its own message below.
    a_.trailerMatches = a_.trailerChecked && (written_ ? written_->body : expected) == stored;
    if (!a_.trailerChecked)
      Error("the trailer could not be checked");
    else if (!a_.trailerMatches)
      Error(
          "the trailer does not match the package's contents: the package is damaged or was "
          "changed after it was built");
  }

  // Called with check_ set, which CheckSignature does only when certificates were given, so
  // verify_ is not null here.
  void FinishSignature(bool readable) {
    if (!readable) {
      Error("the image cannot be read to check its signature");
      return;
    }
    std::string problem;
    // A signed content digest from writing is used directly, as HashPass did not hash the image
    // then. Otherwise the bytes given to check_ are judged together with the monotonic count.
    a_.signatureHolds = (written_ && written_->signedContent
                             ? check_->Finish(*written_->signedContent, *verify_, problem)
                             : check_->Finish(a_.monotonicCount, *verify_, problem)) ==
                        package::SignatureCheck::Result::kHolds;
    // Replaces the subjects of the whole certificate set, entered by CheckSignature, with the
    // anchor that check_ names.
    if (*a_.signatureHolds)
      a_.verifiedAgainst = check_->anchor();
    if (!*a_.signatureHolds) {
      a_.signatureProblem = problem;
      Error(problem);
    }
  }

  // What a board that trusts a certificate makes of the capsule's authentication.
  void CheckSignature() {
    // Without accepted sizes the layout cannot be relied on to find the authentication. That is an
    // error only when a check against certificates was asked for.
    if (!a_.imageJudged) {
      if (verify_ != nullptr)
        Error("the signature cannot be checked: the capsule's sizes do not hold");
      return;
    }
    const formats::ReadAt read = tool::FileReadAt(file_);
    const package::AuthenticationRead auth = package::ReadAuthentication(read, a_.layout);
    a_.authenticationPresent = auth.present;
    if (verify_ != nullptr)
      a_.verifiedAgainst = verify_->Subjects();
    // The same defect is an error, making the package unusable, when certificates were given, and
    // a warning when not.
    const auto refusedByTrust = [&](const std::string& text) {
      if (verify_ != nullptr)
        Error(text);
      else
        Warning(text + ": a board that trusts certificates refuses the package");
    };
    // Without certificates an unsigned package gets no finding; PrintAnalysis still shows that it
    // is unsigned.
    if (!auth.present) {
      if (verify_ != nullptr)
        Error("the package is not signed: a board that trusts " + a_.verifiedAgainst +
              " refuses it");
      return;
    }
    if (!auth.problem.empty()) {
      refusedByTrust(auth.problem);
      return;
    }
    std::string problem;
    auto check = package::SignatureCheck::Begin(auth.authentication.CertData, problem);
    if (check == nullptr) {
      refusedByTrust("the package's signature cannot be read: " + problem);
      return;
    }
    a_.signedPackage = true;
    a_.claimedSigner = check->signer();
    a_.monotonicCount = auth.authentication.MonotonicCount;
    if (a_.monotonicCount == UINT64_MAX)
      Warning(
          "the monotonic count 18446744073709551615 is the largest there is: a board that "
          "flashes this package flashes no later one, only this very image again");
    // check_ stays empty here, so the image is not hashed and Finish is not called; a policy
    // problem has to be told now.
    if (verify_ == nullptr) {
      if (!check->policyProblem().empty())
        refusedByTrust(check->policyProblem());
      return;
    }
    // Hashed, and the signature judged, in CheckDigests.
    check_ = std::move(check);
  }

  platform::DosFile& file_;
  // Null when no certificates were given; a signature is then described but not judged.
  const package::CertificateSet* verify_;
  // Digests known from writing, or null. The body's spares hashing the body, and signedContent, if
  // present, the image.
  const WrittenDigests* written_;
  // A reader for the hash thread, used while file_ is being searched, or null to hash afterwards.
  const formats::ReadAt* readBeside_;
  PackageAnalysis& a_;
  std::unique_ptr<package::SignatureCheck> check_;  // the signature to judge, once hashed
  std::optional<std::size_t> secondPlaceAt_;        // where a second Place_Offset's warning goes
  // The hash pass's: the body's digest, and whether every byte it needed could be read.
  formats::Sha256 bodySha_;
  // Written by the hash pass and read after it has ended, so it needs no lock.
  bool hashReadable_ = true;
};

}  // namespace

// Warnings do not count. Where Run stops early it has added an error first, so an analysis broken
// off is not usable.
bool PackageAnalysis::Usable() const {
  return std::none_of(findings.begin(), findings.end(), [](const Finding& f) { return f.error; });
}

PackageAnalysis AnalyzePackage(platform::DosFile& file, const package::CertificateSet* verify,
                               const WrittenDigests* written, const formats::ReadAt* readBeside) {
  PackageAnalysis analysis;
  Analyzer(file, verify, written, readBeside, analysis).Run();
  return analysis;
}

std::optional<std::uint64_t> FindValidIdentityRecord(platform::DosFile& file, std::uint64_t from) {
  std::optional<std::uint64_t> found;
  const formats::ReadAt read = tool::FileReadAt(file);
  ForEachOccurrence(file, from, IdentityRecord::kSignature, [&](std::uint64_t at) {
    // Read again at its own offset, because the search's block may end within the record. The
    // search gives an offset with each read, so this one in between does not disturb it. A record
    // cut short by the file's end is not valid.
    std::array<std::uint8_t, IdentityRecord::kSize> record{};
    if (read(at, record) == record.size() && IdentityRecord::CheckSumOk(record))
      found = at;
    // Goes on past signatures with a wrong checksum and stops at the first valid record.
    return found.has_value();
  });
  return found;
}

// Prints a part only when the flag for its fields is set, so an analysis that stopped early gives
// a shorter report that still ends with its findings and the verdict.
void PrintAnalysis(const PackageAnalysis& a, std::ostream& out) {
  out << "file size:           " << a.fileSize << " bytes\n";
  out << "program image:       " << formats::ExecutableKindName(a.program.kind);
  if (a.program.status == formats::ProgramImageStatus::kOk)
    out << ", ends at " << Hex(a.program.end) << " (" << a.program.end << ")";
  out << "\n";
  if (a.placeMatch.found)
    out << "Place_Offset record: at " << Hex(a.placeMatch.offset) << ", Offset "
        << Hex(a.place.Offset) << ", BaseName " << Quoted(a.place.BaseNameText()) << "\n";
  if (a.capsuleRead) {
    const CapsuleHeader& c = a.capsule;
    out << "capsule header:      at " << Hex(a.capsuleOffset) << ", CapsuleGuid "
        << c.CapsuleGuid.ToString()
        << (c.CapsuleGuid == CapsuleHeader::kTrevloPackageGuid ? " (Trevlo package)" : "")
        << ", HeaderSize " << c.HeaderSize << ", Flags " << Hex(c.Flags) << ", CapsuleImageSize "
        << c.CapsuleImageSize << "\n";
  }
  if (a.identityMatch.found) {
    const IdentityRecord& r = a.identity;
    out << "identity record:     at " << Hex(a.identityMatch.offset);
    // The image starts at capsuleOffset plus HeaderSize: for a capsule at 0x1000 with a HeaderSize
    // of 0x20, a record at 0x1120 has image offset 0x100. A record before the image shows "none",
    // as the subtraction would wrap.
    if (a.capsuleRead)
      out << " (image offset "
          << (a.identityMatch.offset >= a.capsuleOffset + a.capsule.HeaderSize
                  ? Hex(a.identityMatch.offset - a.capsuleOffset - a.capsule.HeaderSize)
                  : std::string("none"))
          << ")";
    out << ", " << RecordSummary(r) << ", checksum "
        << (a.identityMatch.length == IdentityRecord::kSize && r.CheckSumOk() ? "ok" : "wrong")
        << "\n";
  }
  if (a.imageJudged) {
    out << "signature:           ";
    if (a.signedPackage) {
      // Who signed it is known only once the signature holds.
      out << (a.signatureHolds == true ? "signed by " : "claims to be signed by ")
          << Printable(a.claimedSigner) << ", monotonic count " << a.monotonicCount;
      // signatureHolds has three states. Empty means not judged, which prints "claims to be signed
      // by" and no verdict; this line tests for a value, the next for what it is.
      if (a.signatureHolds)
        out << (*a.signatureHolds ? ", holds for " : ", does not hold for ")
            << Printable(a.verifiedAgainst);
    } else {
      // Authentication that is present without signedPackage is one that could not be read.
      out << (a.authenticationPresent ? "none readable" : "none (unsigned)");
    }
    out << "\n";
  }
  if (a.trailerChecked)
    out << "trailer:             SHA-256 " << (a.trailerMatches ? "matches" : "does not match")
        << "\n";
  for (const Finding& f : a.findings)
    out << (f.error ? "error: " : "warning: ") << f.text << "\n";
  out << (a.Usable() ? "the package is usable" : "the package is unusable") << "\n";
}

}  // namespace trevlo::pack
