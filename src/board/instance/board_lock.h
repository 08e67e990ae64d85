#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "board/board.h"

namespace trevlo::board::instance {

// The lock on a board instance directory, held by every command that touches the board's
// state for its whole run, taken before the state is read: readers share it, a writer holds it
// alone. It is a record lock on the instance's board.lock (made when missing, never through a
// link), so the kernel drops it when its process ends in any way.
//
// The lock belongs to the process: two locks one process takes on the same board do not keep
// each other out, and releasing either releases both. A process opens a board once.
class BoardLock {
 public:
  static constexpr const char* kLockFile = "board.lock";
  // How long a command waits for a busy board unless TREVLO_BOARD_WAIT (whole seconds, 0 to
  // 3600) says otherwise.
  static constexpr std::chrono::seconds kDefaultWait{30};

  // Takes the lock on `dir`, waiting up to `wait` while others hold it. nullptr, with the
  // reason, when it cannot be had: "board '<dir>' is in use by process <pid> (waited <n>
  // seconds)" when it stays busy.
  static std::unique_ptr<BoardLock> Acquire(const std::filesystem::path& dir, BoardAccess access,
                                            std::chrono::milliseconds wait, std::string& error);
  // As above, waiting as long as TREVLO_BOARD_WAIT or kDefaultWait says.
  static std::unique_ptr<BoardLock> Acquire(const std::filesystem::path& dir, BoardAccess access,
                                            std::string& error);

  // The wait TREVLO_BOARD_WAIT gives; kDefaultWait when it is unset, nullopt when it is not a
  // whole number of seconds from 0 to 3600.
  static std::optional<std::chrono::milliseconds> ConfiguredWait();

  ~BoardLock();
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;

  BoardAccess access() const { return access_; }

 private:
  BoardLock(int fd, BoardAccess access) : fd_(fd), access_(access) {}

  int fd_;
  BoardAccess access_;
};

}  // namespace trevlo::board::instance
