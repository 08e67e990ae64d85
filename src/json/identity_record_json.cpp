#include "json/identity_record_json.h"

#include <algorithm>
#include <string>

#include "json/text.h"

namespace trevlo::json {
namespace {

template <std::size_t N>
std::string Text(const std::array<char, N>& field) {
  std::string text(field.begin(), field.end());
  text.erase(std::min(text.find('\0'), text.size()));
  return Utf8(text);
}

std::string Character(char c) {
  return c == '\0' ? std::string() : Utf8(std::string(1, c));
}

}  // namespace

nlohmann::ordered_json IdentityRecordJson(const formats::IdentityRecord& r) {
  return {{"Signature", Text(r.Signature)},
          {"Version", r.Version},
          {"Size", r.Size},
          {"ModelName", Text(r.ModelName)},
          {"PhaseCode", Character(r.PhaseCode)},
          {"MajorVersion", r.MajorVersion},
          {"MinorVersion", r.MinorVersion},
          {"Revison", Character(r.Revison)},
          {"Year", r.Year},
          {"Month", r.Month},
          {"Day", r.Day},
          {"Tag", Text(r.Tag)},
          {"MinMajorVersion", r.MinMajorVersion},
          {"MinMinorVersion", r.MinMinorVersion},
          {"CheckSum", r.CheckSum},
          {"bytes", Hex(r.Encode())}};
}

}  // namespace trevlo::json
