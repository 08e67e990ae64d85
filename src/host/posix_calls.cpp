/*
 * Maps what stat and read report to the backend's own terms: a FileType, or a result in which a
 * negative number is a negated errno.
 */
#include "host/posix_calls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace trevlo::host {

long CallResult(long value) {
  // errno still belongs to the failed call only if no other call was made in between.
  return value < 0 ? -errno : value;
}

FileType TypeOfPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return FileType::kMissing;
  if (S_ISREG(info.st_mode))
    return FileType::kRegular;
  if (S_ISDIR(info.st_mode))
    return FileType::kDirectory;
  if (S_ISCHR(info.st_mode))
    return FileType::kCharacterDevice;
  return FileType::kOther;
}

int ReadUpTo(int fd, std::string& contents, std::size_t limit) {
  contents.clear();
  char buffer[4096];
  while (contents.size() < limit) {
    // With a limit of 5000, the first read asks for 4096 bytes and, once those came, the next for
    // 904.
    const ssize_t got = read(fd, buffer, std::min(sizeof buffer, limit - contents.size()));
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return -errno;
    }
    if (got == 0)
      break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  return 0;
}

}  // namespace trevlo::host
