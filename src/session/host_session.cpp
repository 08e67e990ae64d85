#include "session/host_session.h"

#include <ostream>
#include <string>

namespace trevlo::session {

void WarnAccessProblems(std::string_view program, const host::AccessLog& log, std::ostream& out) {
  for (const std::string& problem : log.Summary())
    out << program << ": warning: " << problem << '\n';
}

}  // namespace trevlo::session
