#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace trevlo::board {

// Raised when the program does what a real PC would fault on (an FS access beyond the
// segment limit, say). It ends the run with a board error that names the cause.
class BoardFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A virtual PC assembled from a board description: its hardware, its firmware and the
// DOS it runs. It implements the platform seam the system runs on.
class Board {
 public:
  virtual ~Board() = default;

  // A board built from TOML text; relative file names resolve against baseDir. Keeps no
  // state on disk. nullptr, with the reason in `error`, when the description is bad.
  static std::unique_ptr<Board> FromToml(std::string_view toml,
                                         const std::filesystem::path& baseDir,
                                         std::string& error);

  // A board instance directory (board.toml, its state files and drive C's root C/).
  // State that a real board keeps across power cycles is read from and saved there.
  static std::unique_ptr<Board> Open(const std::filesystem::path& dir, std::string& error);

  virtual platform::Platform& platform() = 0;

  // Every port, memory and MSR access from now on is written to `trace`, one line each;
  // nullptr turns tracing off.
  virtual void SetTrace(std::ostream* trace) = 0;
};

}  // namespace trevlo::board
