/*
 * Converts a decoded identity record to an ordered JSON object, with its text as UTF-8 and its
 * encoded bytes in hex.
 */
#include "json/identity_record_json.h"

#include <string>

#include "base/hex_text.h"
#include "json/text.h"

namespace trevlo::json {
namespace {

// A one-character field; null when it holds NUL (no character).
nlohmann::ordered_json Character(char c) {
  // Utf8 takes a string, so the character becomes one of length 1; a byte such as 0xE9 then comes
  // out as U+00E9.
  return c == '\0' ? nlohmann::ordered_json(nullptr)
                   : nlohmann::ordered_json(Utf8(std::string(1, c)));
}

}  // namespace

nlohmann::ordered_json IdentityRecordJson(const formats::IdentityRecord& r) {
  // The hex in data is encoded again from the fields of r.
  return {{"signature", FieldText(r.Signature)},
          {"record_version", r.Version},
          {"size", r.Size},
          {"model_name", FieldText(r.ModelName)},
          {"phase_code", Character(r.PhaseCode)},
          {"major_version", r.MajorVersion},
          {"minor_version", r.MinorVersion},
          {"revision", Character(r.Revison)},
          {"year", r.Year},
          {"month", r.Month},
          {"day", r.Day},
          {"tag", FieldText(r.Tag)},
          {"min_major_version", r.MinMajorVersion},
          {"min_minor_version", r.MinMinorVersion},
          {"checksum", r.CheckSum},
          {"data", base::HexBytesText(r.Encode())}};
}

}  // namespace trevlo::json
