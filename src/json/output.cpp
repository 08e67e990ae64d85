/*
 * Writes a command's outcome as one versioned JSON line or as a plain error line, and gives back
 * the exit status.
 */
#include "json/output.h"

#include <unistd.h>

#include <iostream>

#include "base/shown_text.h"

#include "json/text.h"

namespace trevlo::json {

Object Versioned(const Object& fields) {
  Object object = {{"schema", kSchemaVersion}};
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    // A schema key among the fields is skipped, as the assignment would replace the version set
    // above.
    if (it.key() != "schema")
      object[it.key()] = it.value();
  }
  return object;
}

int PrintObject(const Object& fields) {
  std::cout << Dump(Versioned(fields)) << '\n' << std::flush;
  // Tested after the flush, so that a write error held back by buffering shows here.
  return std::cout ? kExitSuccess : kExitFailure;
}

int Failure(std::string_view program, std::string_view reason, bool json, int status) {
  if (json) {
    PrintObject({{"error", reason}});
  } else {
    // The reason may quote outside text (a file name, a record's model name).
    std::cerr << program << ": " << base::Shown(reason, isatty(STDERR_FILENO) == 1) << '\n'
              << std::flush;
  }
  return status;
}

}  // namespace trevlo::json
