#include "json/output.h"

#include <iostream>

#include "json/text.h"

namespace trevlo::json {

Object Versioned(const Object& fields) {
  Object object = {{"schema", kSchemaVersion}};
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    if (it.key() != "schema")
      object[it.key()] = it.value();
  }
  return object;
}

int PrintObject(const Object& fields) {
  std::cout << Dump(Versioned(fields)) << '\n' << std::flush;
  return std::cout ? kExitSuccess : kExitFailure;
}

int Failure(std::string_view program, std::string_view reason, bool json, int status) {
  if (json) {
    PrintObject({{"error", reason}});
  } else {
    std::cerr << program << ": " << reason << '\n' << std::flush;
  }
  return status;
}

}  // namespace trevlo::json
