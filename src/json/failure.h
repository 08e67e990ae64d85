#pragma once

#include <string_view>

namespace trevlo::json {

// A command's failure as the programs report it: with --json the one object
// {"error":"REASON"} on standard output, else the line "PREFIX: REASON" on standard error.
// Returns 1, the status of a failed command.
int Failure(std::string_view prefix, std::string_view reason, bool json);

}  // namespace trevlo::json
