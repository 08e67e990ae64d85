#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "formats/capsule_header.h"
#include "formats/identity_record.h"
#include "formats/package_trailer.h"
#include "formats/place_offset.h"
#include "formats/program_image.h"
#include "package/package_rules.h"
#include "package/package_signature.h"
#include "platform/dos.h"
#include "tool/signature_scan.h"

namespace trevlo::pack {

// What the tool would make of a package, found the way the tool finds it, and every way in
// which the tool or the firmware would fail on it. Works on any bytes: nothing in the file is
// trusted.
struct Finding {
  bool error;  // the package is unusable; otherwise a warning
  std::string text;
};

struct PackageAnalysis {
  std::uint64_t fileSize = 0;
  formats::ProgramImage program;

  tool::ScanMatch placeMatch;
  formats::PlaceOffset place;

  bool capsuleRead = false;
  std::uint64_t capsuleOffset = 0;
  formats::CapsuleHeader capsule;

  // The capsule's sizes pass the package rules: `layout` says where its image lies.
  bool imageJudged = false;
  package::CapsuleLayout layout;

  tool::ScanMatch identityMatch;  // the record the tool finds and checks
  formats::IdentityRecord identity;
  // The record the flashed firmware carries (the package rules' choice), when there is one.
  std::optional<std::uint64_t> firmwareRecordAt;
  formats::IdentityRecord firmwareRecord;

  // The authentication in the capsule's header area.
  bool authenticationPresent = false;  // the header area holds more than the header
  bool signedPackage = false;          // ... and it is a readable signature
  std::string claimedSigner;           // the subject of the certificate it names as its signer's
  std::uint64_t monotonicCount = 0;
  std::optional<bool> signatureHolds;  // with certificates to verify against
  std::string signatureProblem;        // why it does not hold
  std::string verifiedAgainst;  // those certificates' subjects; once it holds, the one it leads to

  bool trailerChecked = false;
  bool trailerMatches = false;

  std::vector<Finding> findings;

  bool Usable() const;
};

// Digests of a package's bytes that its writer took in the pass that wrote them: the analysis
// takes them for the file's instead of reading those bytes again for their digests.
struct WrittenDigests {
  formats::PackageTrailer body{};  // the SHA-256 of everything before the trailer
  // Of the image and the monotonic count, as its signature covers them; none when unsigned.
  std::optional<package::ContentDigest> signedContent;
};

// With `verify`, also whether the package's signature holds for one of those certificates: a
// package it does not hold for (or an unsigned one) is then unusable, as a board that trusts
// them refuses it; without, a signature's signer is only who it claims to be. With `written`,
// the trailer is checked against its body digest and the signature judged on its content
// digest, neither hashed again. The package is read once for the digests it needs: the
// trailer's and the signature's are taken side by side; with `readBeside` (a second reader of
// the same file, which moves no file position and may run on another thread) that pass runs
// while the records are sought in `file`.
PackageAnalysis AnalyzePackage(platform::DosFile& file,
                               const package::CertificateSet* verify = nullptr,
                               const WrittenDigests* written = nullptr,
                               const formats::ReadAt* readBeside = nullptr);

// The analysis as labelled lines, findings last.
void PrintAnalysis(const PackageAnalysis& analysis, std::ostream& out);

// Where the first identity record with a valid checksum starts at or after `from`.
std::optional<std::uint64_t> FindValidIdentityRecord(platform::DosFile& file, std::uint64_t from);

}  // namespace trevlo::pack
