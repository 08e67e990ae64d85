/*
 * Shows lines as they come when a stream is set, and keeps up to eight distinct problems for the
 * closing summary.
 */
#include "host/access_log.h"

#include <algorithm>
#include <ostream>

namespace trevlo::host {

void AccessLog::Trace(std::string_view line) {
  if (verbose_ != nullptr)
    *verbose_ << line << std::endl;
}

void AccessLog::Problem(std::string_view line) {
  Trace(line);
  ++problemCount_;
  if (problems_.size() < kKeptProblems &&
      std::find(problems_.begin(), problems_.end(), line) == problems_.end()) {
    problems_.emplace_back(line);
  }
}

std::vector<std::string> AccessLog::Summary() const {
  std::vector<std::string> lines = problems_;
  // Repeats are counted but not kept, so one line reported three times gives that line and "2
  // more".
  if (problemCount_ > problems_.size()) {
    lines.push_back("... and " + std::to_string(problemCount_ - problems_.size()) +
                    " more refused accesses (--verbose shows them all)");
  }
  return lines;
}

}  // namespace trevlo::host
