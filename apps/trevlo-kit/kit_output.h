#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace trevlo::kit {

using Json = nlohmann::ordered_json;

// --json: every command prints one JSON object on standard output in place of its text, in
// the form json/output.h gives (keys in the README, schemas in packaging/schema), and a
// failure {"schema":2,"error":"..."} with the same exit status.
bool& JsonOutput();

// Keeps `object` as the command's answer, printed by FlushJson once the command has ended:
// a failure after it (the board's state or the trace not saved) replaces it, so that the
// output stays one object. Returns 0.
int PrintJson(const Json& object);

// The answer of several operations in one run: {"results": [...]}, each the object the
// operation alone gives ("schema" on the outer object only); one operation alone answers with
// its own object, as it always has.
Json Results(std::vector<Json> results);

// Keeps the failure {"error": reason} as the answer in place of any earlier one.
void KeepJsonFailure(std::string_view reason);

// Text from outside as the command shows it on standard output: its control characters
// escaped when standard output is a terminal (base::TerminalSafe), as it is otherwise.
std::string Shown(std::string_view text);

// Prints the answer kept, if any, as one line on standard output ("schema" put first);
// `status`, or 1 when standard output could not be written.
int FlushJson(int status);

}  // namespace trevlo::kit
