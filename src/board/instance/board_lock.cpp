#include "board/instance/board_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <thread>

namespace trevlo::board::instance {
namespace {

constexpr const char* kWaitVariable = "TREVLO_BOARD_WAIT";
constexpr long kLongestWait = 3600;  // seconds

struct flock Region(BoardAccess access) {
  struct flock region {};
  region.l_type = access == BoardAccess::kWrite ? F_WRLCK : F_RDLCK;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 0;  // the whole file
  return region;
}

// The lock file, opened as `access` needs it; -1 with the reason when it cannot be.
int OpenLockFile(const std::filesystem::path& dir, BoardAccess access, std::string& error) {
  const std::filesystem::path path = dir / BoardLock::kLockFile;
  // O_NONBLOCK: something planted under the name (a FIFO) must not hang the open.
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
  if (fd < 0 && access == BoardAccess::kRead && (errno == EACCES || errno == EROFS))
    fd = open(path.c_str(), O_RDONLY | kFlags);  // a board this user may only read
  if (fd < 0) {
    error = path.string() + ": " +
            (errno == ELOOP ? std::string("is a link; the board's lock is a file of its own")
                            : std::string(std::strerror(errno)));
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = path.string() + ": is not a file; the board's lock is a file of its own";
    return -1;
  }
  return fd;
}

// The holder of a lock on `fd` that keeps `access` out, when there is one.
std::optional<pid_t> HolderOf(int fd, BoardAccess access) {
  struct flock region = Region(access);
  if (fcntl(fd, F_GETLK, &region) != 0 || region.l_type == F_UNLCK)
    return std::nullopt;
  return region.l_pid;
}

}  // namespace

std::optional<std::chrono::milliseconds> BoardLock::ConfiguredWait() {
  const char* text = std::getenv(kWaitVariable);
  if (text == nullptr)
    return kDefaultWait;
  std::string_view value = text;
  if (value.empty() ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Leading zeros change nothing: 0030 and 00030 are both 30.
  while (value.size() > 1 && value.front() == '0')
    value.remove_prefix(1);
  if (value.size() > 4)
    return std::nullopt;
  const long seconds = std::strtol(std::string(value).c_str(), nullptr, 10);
  if (seconds > kLongestWait)
    return std::nullopt;
  return std::chrono::seconds(seconds);
}

std::unique_ptr<BoardLock> BoardLock::Acquire(const std::filesystem::path& dir, BoardAccess access,
                                              std::string& error) {
  const auto wait = ConfiguredWait();
  if (!wait) {
    error = std::string(kWaitVariable) + "=" + std::getenv(kWaitVariable) +
            " is not a number of seconds from 0 to " + std::to_string(kLongestWait);
    return nullptr;
  }
  return Acquire(dir, access, *wait, error);
}

std::unique_ptr<BoardLock> BoardLock::Acquire(const std::filesystem::path& dir, BoardAccess access,
                                              std::chrono::milliseconds wait, std::string& error) {
  const int fd = OpenLockFile(dir, access, error);
  if (fd < 0)
    return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Polled rather than blocked on, so that the wait has its bound; the pause grows to a few
  // tens of milliseconds, with a random part so that waiters do not move in step.
  std::minstd_rand jitter(static_cast<unsigned>(getpid()));
  std::chrono::microseconds pause{500};
  std::optional<pid_t> holder;
  // A holder that lets the board go between a refused attempt and the question who holds it
  // leaves no one to name: the lock is tried again at once, a few times, before giving up.
  constexpr int kRetriesWhenReleased = 3;
  int retries = 0;
  for (;;) {
    struct flock region = Region(access);
    if (fcntl(fd, F_SETLK, &region) == 0)
      return std::unique_ptr<BoardLock>(new BoardLock(fd, access));
    if (errno == EINTR)
      continue;
    if (errno != EACCES && errno != EAGAIN) {
      error = (dir / kLockFile).string() + ": cannot be locked: " + std::strerror(errno);
      close(fd);
      return nullptr;
    }
    const std::optional<pid_t> now = HolderOf(fd, access);
    if (now)
      holder = now;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (!now && retries++ < kRetriesWhenReleased)
        continue;
      break;
    }
    const auto sleep = pause + std::chrono::microseconds(static_cast<long>(
                                   jitter() % static_cast<unsigned long>(pause.count() + 1)));
    std::this_thread::sleep_for(sleep);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
  close(fd);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  error =
      "board '" + dir.string() + "' is in use by " +
      (holder ? "process " + std::to_string(*holder)
              : std::string("another process, which let it go as it was asked for (try again)")) +
      " (waited " + std::to_string(seconds) + (seconds == 1 ? " second)" : " seconds)");
  return nullptr;
}

BoardLock::~BoardLock() {
  close(fd_);
}

}  // namespace trevlo::board::instance
