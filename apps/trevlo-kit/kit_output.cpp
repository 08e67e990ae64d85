#include "kit_output.h"

#include <unistd.h>

#include <optional>

#include "base/shown_text.h"

#include "json/output.h"

namespace trevlo::kit {
namespace {

std::optional<Json>& Answer() {
  static std::optional<Json> answer;
  return answer;
}

}  // namespace

std::string Shown(std::string_view text) {
  return base::Shown(text, isatty(STDOUT_FILENO) == 1);
}

bool& JsonOutput() {
  static bool json = false;
  return json;
}

Json Results(std::vector<Json> results) {
  if (results.size() == 1)
    return std::move(results.front());
  Json list = Json::array();
  for (Json& result : results)
    list.push_back(std::move(result));
  return {{"results", std::move(list)}};
}

int PrintJson(const Json& object) {
  if (!Answer() || !Answer()->contains("error"))
    Answer() = object;
  return 0;
}

void KeepJsonFailure(std::string_view reason) {
  if (!Answer() || !Answer()->contains("error"))
    Answer() = Json{{"error", reason}};
}

int FlushJson(int status) {
  if (!Answer())
    return status;
  const int printed = json::PrintObject(*Answer());
  Answer().reset();
  return printed == json::kExitSuccess ? status : json::kExitFailure;
}

}  // namespace trevlo::kit
