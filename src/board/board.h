#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "board/board_facts.h"
#include "board/board_fault.h"
#include "board/seam/transcript.h"
#include "platform/platform.h"

namespace trevlo::board {

// What a command does with a board instance's state files.
enum class BoardAccess {
  kRead,   // reads them; others that read may run beside it
  kWrite,  // may change them (or drive C); runs alone
};

// A virtual PC assembled from a board description: its hardware, its firmware and the
// DOS it runs. It implements the platform seam the system runs on.
class Board {
 public:
  virtual ~Board() = default;

  // A board built from TOML text; relative file names resolve against baseDir. Keeps no
  // state on disk. Fails with the reason when the description is bad.
  static base::Result<std::unique_ptr<Board>> FromToml(std::string_view toml,
                                                       const std::filesystem::path& baseDir);

  // A board instance directory (board.toml, its state files and drive C's root C/).
  // State that a real board keeps across power cycles is read from and saved there. The board
  // holds the instance's lock (BoardLock) from before it reads the state until it is
  // destroyed; opened for kRead it keeps nothing (a change to its state is refused). Fails
  // with the reason when the instance cannot be read or its lock cannot be had.
  static base::Result<std::unique_ptr<Board>> Open(const std::filesystem::path& dir,
                                                   BoardAccess access = BoardAccess::kWrite);

  virtual platform::Platform& platform() = 0;

  // Every port, memory and MSR access from now on is written to `trace`, one line each;
  // nullptr turns tracing off.
  virtual void SetTrace(std::ostream* trace) = 0;

  // The program's standard output and console writes, in the order they were made.
  virtual seam::Transcript& transcript() = 0;

  // Keys the user types, in order; "pause" takes them after the BIOS keyboard buffer.
  virtual void TypeKeys(std::string_view keys) = 0;

  // Fixes the clock at `time` (seconds since 1970 UTC); nullopt: the host's clock.
  virtual void SetFixedTime(std::optional<std::int64_t> time) = 0;

  // Whether standard output counts as a character device (false: redirected to a file).
  virtual void SetStdoutIsDevice(bool device) = 0;

  // How many warm restarts the program has asked for.
  virtual unsigned RestartsRequested() const = 0;

  // What the board is, one fact a line (RAM, firmware area, PCI functions, ...).
  virtual std::vector<BoardFact> Facts() const = 0;

  // Saves what the board keeps across power cycles to its instance directory (a board
  // built from text keeps nothing). Destroying the board saves too, without a report.
  virtual base::Status SaveState() = 0;
};

}  // namespace trevlo::board
