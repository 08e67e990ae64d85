/*
 * Holds the process-wide JSON switch in a function-local static and writes a command's JSON
 * answer, flushing before the stream is tested.
 */
#include "kit_output.h"
#include "json/text.h"

#include <iostream>

#include "kit_session.h"

namespace trevlo::kit {

bool& JsonOutput() {
  static bool json = false;
  return json;
}

int PrintJson(const Json& object) {
  std::cout << json::Dump(object) << '\n' << std::flush;
  return std::cout ? 0 : KitSession::Fail("standard output could not be written");
}

}  // namespace trevlo::kit
