/*
 * Lays out a finished package analysis as one ordered JSON object, judging nothing itself. Parts
 * that were not found, read or checked become null instead of being left out, so the top-level
 * keys are the same for any package. The findings are then split into errors and warnings, and the
 * verdict comes last.
 */
#include "analysis_json.h"

#include "json/identity_record_json.h"
#include "json/text.h"

namespace trevlo::pack {
namespace {

using Json = nlohmann::ordered_json;

// `offset` and `record` count only when `found` is true, so a caller may pass a placeholder, as
// the firmware record does with 0. An offset of 0 with `found` true is a real position.
Json RecordAt(bool found, std::uint64_t offset, const formats::IdentityRecord& record) {
  if (!found)
    return nullptr;
  return {{"file_offset", offset}, {"record", json::IdentityRecordJson(record)}};
}

}  // namespace

Json AnalysisJson(const std::string& package, const PackageAnalysis& a) {
  // Any other status leaves "end" null, while "kind" and "status" are still given.
  const bool programOk = a.program.status == formats::ProgramImageStatus::kOk;
  // signatureHolds has three states. Unset: "holds", "signed_by" and "verified_against" are null.
  // False: "holds" is false and "verified_against" is given, but "signed_by" stays null. True: all
  // three are filled. "claims_signed_by" needs only a signed package, so it must not be read as
  // proof of the signer.
  Json object = {
      {"input_file", json::Utf8(package)},
      {"size", a.fileSize},
      {"program",
       {{"kind", formats::ExecutableKindName(a.program.kind)},
        {"status", formats::ProgramImageStatusText(a.program.status)},
        {"end", programOk ? Json(a.program.end) : Json(nullptr)}}},
      {"place_offset", a.placeMatch.found ? Json{{"file_offset", a.placeMatch.offset},
                                                 {"offset", a.place.Offset},
                                                 {"base_name", json::FieldText(a.place.BaseName)}}
                                          : Json(nullptr)},
      {"capsule", a.capsuleRead ? Json{{"file_offset", a.capsuleOffset},
                                       {"capsule_guid", a.capsule.CapsuleGuid.ToString()},
                                       {"header_size", a.capsule.HeaderSize},
                                       {"flags", a.capsule.Flags},
                                       {"capsule_image_size", a.capsule.CapsuleImageSize}}
                                : Json(nullptr)},
      {"image", a.imageJudged
                    ? Json{{"file_offset", a.layout.imageStart}, {"size", a.layout.imageSize}}
                    : Json(nullptr)},
      {"identity_record", RecordAt(a.identityMatch.found, a.identityMatch.offset, a.identity)},
      {"firmware_record",
       RecordAt(a.firmwareRecordAt.has_value(), a.firmwareRecordAt.value_or(0), a.firmwareRecord)},
      {"signature",
       {{"signed", a.signedPackage},
        {"claims_signed_by", a.signedPackage ? Json(json::Utf8(a.claimedSigner)) : Json(nullptr)},
        {"signed_by", a.signatureHolds == true ? Json(json::Utf8(a.claimedSigner)) : Json(nullptr)},
        {"monotonic_count", a.signedPackage ? Json(a.monotonicCount) : Json(nullptr)},
        {"holds", a.signatureHolds ? Json(*a.signatureHolds) : Json(nullptr)},
        {"verified_against",
         a.signatureHolds ? Json(json::Utf8(a.verifiedAgainst)) : Json(nullptr)}}},
      {"trailer",
       a.trailerChecked ? Json(a.trailerMatches ? "matches" : "differs") : Json(nullptr)},
  };
  // Made as arrays so that a package without findings gives [] and not null.
  Json errors = Json::array();
  Json warnings = Json::array();
  // The conditional yields the chosen array itself, not a copy, and each list keeps the order of
  // the findings.
  for (const Finding& finding : a.findings)
    (finding.error ? errors : warnings).push_back(json::Utf8(finding.text));
  object["errors"] = errors;
  object["warnings"] = warnings;
  object["usable"] = a.Usable();
  return object;
}

}  // namespace trevlo::pack
