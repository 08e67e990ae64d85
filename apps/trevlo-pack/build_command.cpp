// trevlo-pack build: the tool's executable, its Place_Offset record, the firmware image in a
// capsule and the trailer, checked with the tool's own scans before it is put in place.
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>
#include <vector>

#include "base/number_text.h"
#include "base/stdio_file.h"
#include "commands.h"
#include "formats/capsule_header.h"
#include "formats/image_authentication.h"
#include "formats/package_trailer.h"
#include "formats/place_offset.h"
#include "output_file.h"
#include "pack/option_text.h"
#include "pack/package_analysis.h"
#include "pack/report_text.h"
#include "pack/work_beside.h"
#include "package/package_rules.h"
#include "package/package_signature.h"
#include "pem_file.h"
#include "shown_on.h"
#include "tool/own_program_image.h"

namespace trevlo::pack {
namespace {

using formats::CapsuleHeader;
using formats::PlaceOffset;

// The limit for the flags, the capsule's offset and the capsule's size. Sums are compared with it
// in 64 bits, before they are cast to the 32-bit fields.
constexpr std::uint64_t kMaxU32 = 0xFFFFFFFF;

// The certificate the chain from `leaf` through `others` ends at: each step the one of
// `others` that issued the last, until none did or the last issued itself.
const package::Certificate& ChainTop(const package::Certificate& leaf,
                                     const std::vector<const package::Certificate*>& others) {
  const package::Certificate* top = &leaf;
  std::vector<const package::Certificate*> left = others;
  for (bool stepped = true; stepped;) {
    stepped = false;
    if (X509_check_issued(top->get(), top->get()) == X509_V_OK)
      break;
    for (auto it = left.begin(); it != left.end(); ++it) {
      if (X509_check_issued((*it)->get(), top->get()) == X509_V_OK) {
        top = *it;
        left.erase(it);
        stepped = true;
        break;
      }
    }
  }
  return *top;
}

// Finds the size by seeking to the end, and leaves the file at its start. A failing Tell counts as
// size 0.
std::uint64_t FileSize(platform::DosFile& file) {
  file.Seek(0, platform::SeekOrigin::kEnd);
  const std::int64_t size = file.Tell();
  file.Seek(0, platform::SeekOrigin::kBegin);
  return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

// Copies `size` bytes of `from` into the output, each chunk handed to `digests` (each on a
// thread of its own) beside its write; false when it ends early.
bool CopyInto(platform::DosFile& from, std::uint64_t size, OutputFile& output,
              std::vector<pack::WorkBeside::Consume> digests) {
  pack::WorkBeside beside(std::move(digests));
  from.Seek(0, platform::SeekOrigin::kBegin);
  for (std::uint64_t left = size; left > 0;) {
    const auto chunk = beside.Slot().first(
        static_cast<std::size_t>(std::min<std::uint64_t>(left, pack::WorkBeside::kChunk)));
    if (from.Read(chunk) != chunk.size())
      return false;
    output.Write(chunk);
    beside.Hand(chunk);
    left -= chunk.size();
  }
  beside.Finish();
  return true;
}

class Builder {
 public:
  Builder(const BuildOptions& options, std::ostream& out, std::ostream& err, CommandReport* report)
      : o_(options), out_(out), err_(err), report_(report) {}

  int Run() {
    if (!CheckOptions() || !OpenInputs() || !BeginSignature())
      return 1;
    OutputFile output(o_.output);
    std::string error;
    if (!output.Open(error) || !Write(output, error) || !Verify(output, error) ||
        !KeepToolPermissions(output.temporaryPath(), error) || !output.Commit(error)) {
      Refuse(error);
      return 1;
    }
    out_ << "wrote " << o_.output << ": program image of " << toolSize_
         << " bytes, Place_Offset record, capsule of " << capsule_.CapsuleImageSize
         << " bytes, trailer; "
         << toolSize_ + PlaceOffset::kSize + capsule_.CapsuleImageSize +
                formats::kPackageTrailerSize
         << " bytes in all\n"
         << "identity record at package offset " << Hex(identityAt_) << ": " << identitySummary_
         << "\n";
    if (certificate_ != nullptr)
      out_ << "signed by " << Printable(certificate_->Subject()) << ", monotonic count "
           << authentication_.MonotonicCount << ", carrying " << chain_->certificates().size()
           << (chain_->certificates().size() == 1 ? " certificate" : " certificates")
           << "; the signature holds for " << Printable(anchor_->Subjects()) << "\n";
    if (report_ != nullptr) {
      using Json = nlohmann::ordered_json;
      report_->facts = {{"output_file", o_.output},
                        {"size", toolSize_ + PlaceOffset::kSize + capsule_.CapsuleImageSize +
                                     formats::kPackageTrailerSize},
                        {"program_size", toolSize_},
                        {"capsule_image_size", capsule_.CapsuleImageSize},
                        {"identity_record", {{"file_offset", identityAt_}}},
                        {"signature",
                         {{"signed", certificate_ != nullptr},
                          {"signer", certificate_ ? Json(certificate_->Subject()) : Json(nullptr)},
                          {"monotonic_count",
                           certificate_ ? Json(authentication_.MonotonicCount) : Json(nullptr)}}}};
    }
    return 0;
  }

 private:
  // Reports why nothing is built; false.
  bool Refuse(const std::string& text) {
    err_ << "trevlo-pack: error: " << ShownOn(err_, text) << "\n";
    if (report_ != nullptr && report_->refusal.empty())
      report_->refusal = text;
    return false;
  }

  bool CheckOptions() {
    if (const std::string problem = BaseNameProblem(o_.baseName); !problem.empty())
      return Refuse(Printable(problem));
    // The default is set first and replaced only by a GUID that parses.
    capsule_.CapsuleGuid = CapsuleHeader::kTrevloPackageGuid;
    if (!o_.capsuleGuid.empty()) {
      const auto guid = formats::Guid::Parse(o_.capsuleGuid);
      if (!guid)
        return Refuse("--capsule-guid \"" + Printable(o_.capsuleGuid) +
                      "\" is not a GUID in registry form");
      capsule_.CapsuleGuid = *guid;
    }
    // The bound given to the parser is what lets the cast below keep the whole value.
    const std::optional<std::uint64_t> flags = base::ParseNumber(o_.flags, kMaxU32);
    if (!flags)
      return Refuse("--flags \"" + Printable(o_.flags) + "\" is not a 32-bit number");
    capsule_.Flags = static_cast<std::uint32_t>(*flags);
    if (!o_.monotonicCount.empty()) {
      const std::optional<std::uint64_t> count = base::ParseNumber(o_.monotonicCount);
      if (!count)
        return Refuse("--monotonic-count \"" + Printable(o_.monotonicCount) +
                      "\" is not a 64-bit number");
      authentication_.MonotonicCount = *count;
    }
    return true;
  }

  void Warn(const std::string& text) { err_ << "trevlo-pack: warning: " << text << "\n"; }

  // The signer, ready to sign the image's digest and the count once Write has taken it, and
  // the room its signature takes. Every certificate of the --cert file goes into it: the
  // signer's (the one the key is of) and the chain above it, which the written package is
  // checked against.
  bool BeginSignature() {
    if (o_.signingKey.empty())
      return true;
    std::string error, warning;
    const auto key = LoadSigningKey(o_.signingKey, error, warning);
    if (!warning.empty())
      Warn(warning);
    if (key == nullptr)
      return Refuse("--sign: " + error);
    chain_ = LoadCertificates(o_.certificate, error);
    if (chain_ == nullptr)
      return Refuse("--cert: " + error);
    std::vector<const package::Certificate*> others;
    for (const auto& c : chain_->certificates()) {
      if (certificate_ == nullptr && key->Matches(*c))
        certificate_ = c->Share();
      else
        others.push_back(c.get());
    }
    if (certificate_ == nullptr)
      return Refuse("the key " + o_.signingKey + " is not the key of the " +
                    Printable(chain_->Named()) + " in " + o_.certificate);
    std::vector<std::unique_ptr<package::Certificate>> top;
    top.push_back(ChainTop(*certificate_, others).Share());
    anchor_ = std::make_unique<package::CertificateSet>(std::move(top));
    if (o_.monotonicCount.empty())
      Warn(
          "no --monotonic-count: the package is signed with count 0, which gives no rollback "
          "protection (any package this key signs with count 0 may replace it, and it them)");
    signer_ = package::ImageSigner::Begin(*key, *certificate_, others, error);
    if (signer_ == nullptr)
      return Refuse(error);
    const std::optional<std::size_t> size = signer_->SignatureSize(error);
    if (!size)
      return Refuse(error);
    authentication_.CertData.assign(*size, 0);  // its room, filled once the image is hashed
    authenticationBytes_ = authentication_.Encode();
    if (authenticationBytes_.size() > package::kMaxAuthenticationSize)
      return Refuse("the signature takes " + std::to_string(authenticationBytes_.size()) +
                    " bytes, more than the " + std::to_string(package::kMaxAuthenticationSize) +
                    " a board reads (does the certificate carry a long chain?)");
    if (CapsuleHeader::kSize + authenticationBytes_.size() + imageSize_ > kMaxU32)
      return Refuse(o_.image + " is too large: the capsule's size must fit in 32 bits");
    return true;
  }

  bool OpenInputs() {
    bool notRegular = false;
    tool_ = base::StdioFile::OpenRegular(o_.tool, notRegular);
    if (tool_ == nullptr)
      return Refuse(notRegular ? "the tool " + o_.tool + " is not a regular file"
                               : "cannot open the tool " + o_.tool);
    toolSize_ = FileSize(*tool_);
    const formats::ProgramImage program = tool::ReadOwnProgramImage(*tool_);
    if (program.status != formats::ProgramImageStatus::kOk)
      return Refuse(o_.tool + ": " + formats::ProgramImageStatusText(program.status));
    // Write puts the Place_Offset record at toolSize_, while the tool goes by its header. A header
    // that gives 90000 in a file of 120000 bytes is refused, as the two would point to different
    // places.
    if (program.end != toolSize_)
      return Refuse(o_.tool + ": its " + formats::ExecutableKindName(program.kind) +
                    " header gives a program image of " + std::to_string(program.end) +
                    " bytes, but the file holds " + std::to_string(toolSize_) +
                    "; the tool would look for its package in the wrong place (is it a package "
                    "already?)");
    if (toolSize_ + PlaceOffset::kSize > kMaxU32)
      return Refuse(o_.tool + " is too large: the capsule's offset must fit in 32 bits");

    image_ = base::StdioFile::OpenRegular(o_.image, notRegular);
    if (image_ == nullptr)
      return Refuse(notRegular ? "the image " + o_.image + " is not a regular file"
                               : "cannot open the image " + o_.image);
    imageSize_ = FileSize(*image_);
    if (CapsuleHeader::kSize + imageSize_ > kMaxU32)
      return Refuse(o_.image + " is too large: the capsule's size must fit in 32 bits");
    // The offset counts from the image's start; Verify turns it into a package offset.
    const auto record = FindValidIdentityRecord(*image_, 0);
    if (!record)
      return Refuse(o_.image + " holds no identity record (\"$CN1368$\" with a valid checksum)");
    recordInImage_ = *record;
    return true;
  }

  // One pass over the inputs, each byte hashed for the trailer as it is written, and for a
  // signed package the image's bytes for the signature, written behind the room left for it.
  // The trailer's digest goes on over the signature once it is made, and over the image as
  // written, read back once and found to be the very image that was signed.
  bool Write(OutputFile& output, std::string& error) {
    formats::Sha256 sha;
    auto put = [&](std::span<const std::uint8_t> bytes) {
      output.Write(bytes);
      sha.Update(bytes);
    };
    const auto body = [&](std::span<const std::uint8_t> bytes) { sha.Update(bytes); };
    place_.SetSignature();
    place_.Offset = static_cast<std::uint32_t>(toolSize_ + PlaceOffset::kSize);
    place_.SetBaseName(o_.baseName);
    capsule_.HeaderSize =
        static_cast<std::uint32_t>(CapsuleHeader::kSize + authenticationBytes_.size());
    capsule_.CapsuleImageSize = static_cast<std::uint32_t>(capsule_.HeaderSize + imageSize_);
    const std::uint64_t authenticationAt = place_.Offset + CapsuleHeader::kSize;
    const std::uint64_t imageAt = place_.Offset + capsule_.HeaderSize;

    if (!CopyInto(*tool_, toolSize_, output, {body})) {
      error = "cannot read " + o_.tool;
      return false;
    }
    put(place_.Encode());
    put(capsule_.Encode());
    if (signer_ == nullptr) {
      if (!CopyInto(*image_, imageSize_, output, {body})) {
        error = "cannot read " + o_.image;
        return false;
      }
    } else {
      output.Write(authenticationBytes_);
      package::ContentHasher content(package::kSigningDigest);
      if (!CopyInto(*image_, imageSize_, output,
                    {[&](std::span<const std::uint8_t> bytes) { content.Update(bytes); }})) {
        error = "cannot read " + o_.image;
        return false;
      }
      written_.signedContent = content.Finish(authentication_.MonotonicCount);
      if (!written_.signedContent ||
          !signer_->Sign(*written_.signedContent, authentication_.CertData, error))
        return Fail(error.empty() ? "the signature cannot be made" : error, error);
      const std::vector<std::uint8_t> made = authentication_.Encode();
      if (made.size() != authenticationBytes_.size())
        return Fail("the signature does not fill the room left for it", error);
      authenticationBytes_ = made;
      output.WriteAt(authenticationAt, authenticationBytes_);
      sha.Update(authenticationBytes_);
      if (!HashWritten(output, imageAt, imageSize_, sha, error))
        return false;
    }
    if (!sha.Finish(written_.body))
      return Fail("cannot compute the package's digest", error);
    output.Write(written_.body);
    return output.Close(error);
  }

  static bool Fail(const std::string& text, std::string& error) {
    error = text;
    return false;
  }

  // The image as written, read back once, into the trailer's digest, and beside it into a
  // second digest of the signed content: the trailer may only vouch for the bytes on the disk
  // once they are the bytes the signature was made over. (Were they not, a board that trusts
  // no certificate, which checks the trailer alone, would flash them.)
  bool HashWritten(OutputFile& output, std::uint64_t at, std::uint64_t size, formats::Sha256& sha,
                   std::string& error) {
    const auto file = output.OpenForReading(error);
    if (file == nullptr)
      return false;
    const formats::ReadAt read = tool::FileReadAt(*file);
    package::ContentHasher readBack(written_.signedContent->algorithm);
    pack::WorkBeside beside({[&](std::span<const std::uint8_t> bytes) { sha.Update(bytes); },
                             [&](std::span<const std::uint8_t> bytes) { readBack.Update(bytes); }});
    for (std::uint64_t done = 0; done < size;) {
      const auto chunk = beside.Slot().first(
          static_cast<std::size_t>(std::min<std::uint64_t>(size - done, pack::WorkBeside::kChunk)));
      if (read(at + done, chunk) != chunk.size()) {
        beside.Finish();
        return Fail("cannot read back " + output.temporaryPath().string(), error);
      }
      beside.Hand(chunk);
      done += chunk.size();
    }
    beside.Finish();
    const std::optional<package::ContentDigest> onDisk =
        readBack.Finish(authentication_.MonotonicCount);
    if (!onDisk || onDisk->bytes != written_.signedContent->bytes)
      return Fail("the image read back from " + output.temporaryPath().string() +
                      " is not the image that was signed; nothing was written",
                  error);
    return true;
  }

  // The tool's own scans must find exactly the records just written, and the signature hold
  // for them, in one read of the file: its trailer and its signature are judged on the digests
  // taken as it was written, not hashed again.
  bool Verify(OutputFile& output, std::string& error) {
    const auto file = output.OpenForReading(error);
    if (file == nullptr)
      return false;
    const PackageAnalysis a = AnalyzePackage(*file, anchor_.get(), &written_);
    identityAt_ = place_.Offset + capsule_.HeaderSize + recordInImage_;
    identitySummary_ = RecordSummary(a.identity);
    const bool found = a.placeMatch.found && a.placeMatch.offset == toolSize_ &&
                       a.place == place_ && a.identityMatch.found &&
                       a.identityMatch.offset == identityAt_;
    // Once the records are where the tool finds them, what else the analysis notes (a model
    // name the tool's check cannot match, say) is the maker's business: a warning.
    for (const Finding& f : a.findings)
      err_ << "trevlo-pack: " << (f.error && !found ? "error: " : "warning: ") << f.text << "\n";
    if (!found) {
      error =
          "in this layout the tool's scans would not find its records (the image's identity "
          "record would be at package offset " +
          Hex(identityAt_) + "); nothing was written";
      return false;
    }
    if (certificate_ != nullptr && a.signatureHolds != true) {
      error = "the signature does not hold on the package written for " +
              Printable(anchor_->Subjects()) + ", where the chain in " + o_.certificate +
              " leads (" + Printable(a.signatureProblem) + "); nothing was written";
      return false;
    }
    return true;
  }

  // The package runs as the tool did: it gets the tool's permissions.
  bool KeepToolPermissions(const std::filesystem::path& path, std::string& error) {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::status(o_.tool, ec).permissions(), ec);
    if (ec)
      error = "cannot set the permissions of " + path.string() + ": " + ec.message();
    return !ec;
  }

  const BuildOptions& o_;
  std::ostream& out_;
  std::ostream& err_;
  CommandReport* report_;
  std::unique_ptr<base::StdioFile> tool_, image_;
  std::uint64_t toolSize_ = 0, imageSize_ = 0, recordInImage_ = 0, identityAt_ = 0;
  std::string identitySummary_;
  PlaceOffset place_;
  CapsuleHeader capsule_;
  std::unique_ptr<package::Certificate> certificate_;  // the signer's
  std::unique_ptr<package::CertificateSet> chain_;     // the --cert file's
  std::unique_ptr<package::CertificateSet> anchor_;    // the top of the signer's chain
  std::unique_ptr<package::ImageSigner> signer_;
  formats::ImageAuthentication authentication_;
  std::vector<std::uint8_t> authenticationBytes_;
  pack::WrittenDigests written_;  // the trailer's and the signature's, taken as it was written
};

}  // namespace

int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err,
             CommandReport* report) {
  return Builder(options, out, err, report).Run();
}

}  // namespace trevlo::pack
