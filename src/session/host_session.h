#pragma once

#include <iosfwd>
#include <string_view>

#include "host/access_log.h"

namespace trevlo::session {

// After a run on this machine: each access its kernel refused, one line "PROGRAM: warning:
// <problem>" on `out`. A refused access answers all ones, like absent hardware, so the user
// must hear of it.
void WarnAccessProblems(std::string_view program, const host::AccessLog& log, std::ostream& out);

}  // namespace trevlo::session
