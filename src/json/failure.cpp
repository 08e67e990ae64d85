/*
 * Prints a failed command's reason as JSON or plain text and returns exit status 1.
 */
#include "json/failure.h"
#include "json/text.h"

#include <iostream>

#include <nlohmann/json.hpp>

namespace trevlo::json {

int Failure(std::string_view prefix, std::string_view reason, bool json) {
  if (json) {
    // Dump escapes quotes and line breaks in the reason.
    std::cout << Dump({{"error", reason}}) << '\n' << std::flush;
  } else {
    std::cerr << prefix << ": " << reason << '\n';
  }
  return 1;
}

}  // namespace trevlo::json
