#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace trevlo::json {

// The form every program's --json output takes, whatever the command:
//  - exactly one JSON object on standard output, success or failure, and nothing else there
//    (text a command shows besides goes to standard error);
//  - "schema": kSchemaVersion as its first key, telling a reader which form it got; each
//    command's form is described by a JSON Schema file (/usr/share/trevlo/schema/);
//  - snake_case keys, one key for one fact across commands, null for what is absent, [] for
//    an empty list;
//  - a failure as {"schema":2,"error":"REASON"} with the command's exit status.
inline constexpr int kSchemaVersion = 2;

// The exit statuses every program shares: the work was done, the work failed (the tool's
// specified failures among them), the command line was wrong.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

using Object = nlohmann::ordered_json;

// `fields` with "schema" put first.
Object Versioned(const Object& fields);

// Prints Versioned(fields) as one line on standard output and flushes it; kExitSuccess, or
// kExitFailure when standard output could not be written.
int PrintObject(const Object& fields);

// A failure as every program reports it: with `json` the object {"schema":2,"error":REASON}
// on standard output, else the line "PROGRAM: REASON" on standard error. Returns `status`.
int Failure(std::string_view program, std::string_view reason, bool json,
            int status = kExitFailure);

}  // namespace trevlo::json
