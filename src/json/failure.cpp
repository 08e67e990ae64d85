#include "json/failure.h"

#include <iostream>

#include <nlohmann/json.hpp>

namespace trevlo::json {

int Failure(std::string_view prefix, std::string_view reason, bool json) {
  if (json) {
    std::cout << nlohmann::ordered_json{{"error", reason}}.dump(
                     -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << '\n'
              << std::flush;
  } else {
    std::cerr << prefix << ": " << reason << '\n';
  }
  return 1;
}

}  // namespace trevlo::json
