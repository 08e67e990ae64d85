#pragma once

#include <nlohmann/json.hpp>

namespace trevlo::kit {

using Json = nlohmann::ordered_json;

// --json: every command prints one JSON object on standard output in place of its text
// (keys in the README), and a failure {"error":"..."} with the same exit status.
bool& JsonOutput();

// Prints `object` as one line on standard output; 0, or the failure when it could not be
// written.
int PrintJson(const Json& object);

}  // namespace trevlo::kit
