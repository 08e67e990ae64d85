#include "kit_output.h"

#include <iostream>

#include "kit_session.h"

namespace trevlo::kit {

bool& JsonOutput() {
  static bool json = false;
  return json;
}

int PrintJson(const Json& object) {
  // Text from a board's records may hold any bytes: what is not UTF-8 is replaced.
  std::cout << object.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
  return std::cout ? 0 : KitSession::Fail("standard output could not be written");
}

}  // namespace trevlo::kit
