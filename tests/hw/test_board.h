#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "platform/platform.h"

namespace trevlo::hw::test {

// A virtual board built from TOML text, with its trace captured in memory. Tracing is off
// until StartTrace, so a test sees only the accesses it is about.
class TestBoard {
 public:
  explicit TestBoard(std::string_view toml, const std::string& baseDir = ".");

  TestBoard(const TestBoard&) = delete;
  TestBoard& operator=(const TestBoard&) = delete;

  platform::Platform& platform() { return board->platform(); }

  void StartTrace();
  void StopTrace();
  // The trace lines written since StartTrace (or the previous call); clears them.
  std::vector<std::string> TakeTrace();

 private:
  std::unique_ptr<board::Board> board;
  std::ostringstream trace;
};

// The lines of `trace` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& trace,
                                           std::string_view prefix);

}  // namespace trevlo::hw::test
