/*
 * Reads a whole regular file into a string or byte vector under a size limit. OpenRegularFile
 * yields the descriptor and records the outcome and size in a BoundedRead; ReadInto goes on from
 * that same descriptor, checking the limit against the reported size first and the bytes received
 * afterwards. Callers must go by the returned status, since the buffer keeps its earlier contents
 * when the open or the first size check fails.
 */
#include "base/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trevlo::base {
namespace {

std::string Why(const std::filesystem::path& path, std::string_view why) {
  return path.string() + ": " + std::string(why);
}

template <typename Bytes>
BoundedRead ReadInto(const std::filesystem::path& path, std::uint64_t maxSize, Bytes& bytes,
                     LinkRule links) {
  BoundedRead result;
  const UniqueFd fd = OpenRegularFile(path, links, result);
  if (!fd.valid())
    return result;
  if (result.size > maxSize) {
    result.status = ReadStatus::kTooLarge;
    result.error = Why(path, "holds " + std::to_string(result.size) + " bytes, more than the " +
                                 std::to_string(maxSize) + " it may hold");
    return result;
  }
  // The size is known; the read still stops one byte past the limit, as the file may grow.
  const std::uint64_t most = maxSize + 1;
  bytes.resize(static_cast<std::size_t>(result.size < most ? result.size : most));
  std::size_t done = 0;
  for (;;) {
    // A full buffer does not prove the end of the file, so it grows until read() returns 0 or the
    // cap is reached. With a limit of 1000 and a 100-byte file, it goes from 100 to 1001 bytes and
    // the next read finds the end. A file reporting size 0 gets room here before its first read,
    // so a 0 from read() means the end and not an empty request.
    if (done == bytes.size()) {
      if (bytes.size() >= most)
        break;
      bytes.resize(
          static_cast<std::size_t>(bytes.size() + 4096 < most ? bytes.size() + 4096 : most));
    }
    const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      result.status = ReadStatus::kRefused;
      result.error = Why(path, std::string("cannot be read: ") + std::strerror(errno));
      bytes.clear();
      return result;
    }
    if (got == 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  // Cuts off the part of the buffer that no read filled.
  bytes.resize(done);
  if (done > maxSize) {
    result.status = ReadStatus::kTooLarge;
    result.size = done;
    result.error = Why(
        path, "grew past the " + std::to_string(maxSize) + " bytes it may hold while it was read");
    bytes.clear();
    return result;
  }
  result.size = done;
  result.status = ReadStatus::kRead;
  return result;
}

}  // namespace

UniqueFd OpenRegularFile(const std::filesystem::path& path, LinkRule links, BoundedRead& result) {
  // The reset leaves the status at kRefused, so the failure branches below set only the error
  // text, except for a missing file.
  result = BoundedRead{};
  const int flags =
      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == LinkRule::kRefuse ? O_NOFOLLOW : 0);
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.valid()) {
    if (errno == ENOENT) {
      result.status = ReadStatus::kMissing;
      result.error = Why(path, "no such file");
    } else if (errno == ELOOP && links == LinkRule::kRefuse) {
      // O_NOFOLLOW makes open() report a link with ELOOP; under kFollow the same code means too
      // many links and gets the general message.
      result.error = Why(path, "is a symbolic link, which is not followed");
    } else {
      result.error = Why(path, std::string("cannot be opened: ") + std::strerror(errno));
    }
    return fd;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    result.error = Why(path, std::string("cannot be examined: ") + std::strerror(errno));
    return UniqueFd();
  }
  if (!S_ISREG(status.st_mode)) {
    result.error = Why(path, S_ISDIR(status.st_mode) ? "is not a regular file (it is a folder)"
                                                     : "is not a regular file");
    return UniqueFd();
  }
  // A regular file never blocks; the flag goes so that the descriptor reads as usual.
  const int now = ::fcntl(fd.get(), F_GETFL);
  if (now >= 0)
    ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK);
  result.size = static_cast<std::uint64_t>(status.st_size);
  result.status = ReadStatus::kRead;
  return fd;
}

BoundedRead ReadBoundedFile(const std::filesystem::path& path, std::uint64_t maxSize,
                            std::string& bytes, LinkRule links) {
  return ReadInto(path, maxSize, bytes, links);
}

BoundedRead ReadBoundedFile(const std::filesystem::path& path, std::uint64_t maxSize,
                            std::vector<std::uint8_t>& bytes, LinkRule links) {
  return ReadInto(path, maxSize, bytes, links);
}

}  // namespace trevlo::base
