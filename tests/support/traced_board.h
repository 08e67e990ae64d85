#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board/instance/virtual_board.h"
#include "platform/platform.h"

namespace trevlo::test_support {

// A virtual board built from TOML text, with its trace captured in memory, on which a test
// can lay out what the firmware leaves in memory (tables, records) the way the firmware does
// at start-up, before the program runs. Tracing is off until StartTrace, so a test sees only
// the accesses it is about.
class TracedBoard {
 public:
  // File names in `toml` are relative to `baseDir`. Throws when the description is refused.
  explicit TracedBoard(std::string_view toml = "", const std::filesystem::path& baseDir = ".");

  TracedBoard(const TracedBoard&) = delete;
  TracedBoard& operator=(const TracedBoard&) = delete;

  platform::Platform& platform() { return board_->platform(); }
  board::instance::VirtualBoard& virtualBoard() { return *board_; }

  // Stores bytes at a physical address in RAM, the firmware area included.
  void Place(std::uint32_t address, std::span<const std::uint8_t> bytes);
  // The bytes at a physical address, read as the firmware would (untraced).
  std::vector<std::uint8_t> Peek(std::uint32_t address, std::uint32_t count);

  void StartTrace();
  void StopTrace();
  // The trace lines written since StartTrace (or the previous call); clears them.
  std::vector<std::string> TakeTrace();

 private:
  std::unique_ptr<board::instance::VirtualBoard> board_;
  std::ostringstream trace_;
};

// The lines of `trace` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& trace,
                                           std::string_view prefix);

}  // namespace trevlo::test_support
