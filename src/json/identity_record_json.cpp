/*
 * Turns an identity record into a JSON object whose keys keep the order written here.
 */
#include "json/identity_record_json.h"

#include <string>

#include "base/hex_text.h"
#include "json/text.h"

namespace trevlo::json {
namespace {

// An unset character, stored as NUL, becomes an empty string instead of an escaped NUL; any other
// byte goes through Utf8.
std::string Character(char c) {
  return c == '\0' ? std::string() : Utf8(std::string(1, c));
}

}  // namespace

// The bytes entry comes from encoding r again, so it reflects the record as it stands in memory.
nlohmann::ordered_json IdentityRecordJson(const formats::IdentityRecord& r) {
  return {{"Signature", FieldText(r.Signature)},
          {"Version", r.Version},
          {"Size", r.Size},
          {"ModelName", FieldText(r.ModelName)},
          {"PhaseCode", Character(r.PhaseCode)},
          {"MajorVersion", r.MajorVersion},
          {"MinorVersion", r.MinorVersion},
          // The record's own field name, spelt so on purpose.
          {"Revison", Character(r.Revison)},
          {"Year", r.Year},
          {"Month", r.Month},
          {"Day", r.Day},
          {"Tag", FieldText(r.Tag)},
          {"MinMajorVersion", r.MinMajorVersion},
          {"MinMinorVersion", r.MinMinorVersion},
          {"CheckSum", r.CheckSum},
          {"bytes", base::HexBytesText(r.Encode())}};
}

}  // namespace trevlo::json
