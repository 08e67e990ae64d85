#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace trevlo::host {

// What the backend has to say about its own work: the probe order of the access methods
// (shown with --verbose) and every access the kernel refused during the run, which the
// seam cannot report (a refused read answers all ones, like unbacked memory). Refusals are
// shown at once with --verbose and kept, the first few of them, for the closing summary.
class AccessLog {
 public:
  // `verbose`: where to show lines as they come, or nullptr to keep quiet.
  explicit AccessLog(std::ostream* verbose) : verbose_(verbose) {}

  void Trace(std::string_view line);
  void Problem(std::string_view line);

  bool verbose() const { return verbose_ != nullptr; }
  const std::vector<std::string>& problems() const { return problems_; }
  std::size_t problemCount() const { return problemCount_; }

  // Lines for the end of the run: the refusals kept and how many more there were.
  std::vector<std::string> Summary() const;

  static constexpr std::size_t kKeptProblems = 8;

 private:
  std::ostream* verbose_;
  std::vector<std::string> problems_;
  std::size_t problemCount_ = 0;
};

}  // namespace trevlo::host
