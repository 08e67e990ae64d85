/*
 * Reads the end of a saved firmware image and replaces that image through a temporary file.
 * Reading reports the full size but keeps only the last bytes, and tells a missing file (nullopt)
 * from an unusable one (BoardFault). Writing runs from Create through any number of Write calls to
 * Commit. The first write error stays in failure_ and makes Commit refuse, while an fd_ of -1
 * marks a writer with nothing left to clean up.
 */
#include "board/image_state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/board.h"
#include "board/board_firmware.h"

namespace trevlo::board {
namespace {

// Closes the descriptor when it goes.
struct Descriptor {
  int fd;
  // Lets ReadImageState throw at any point after the open without leaking the descriptor; a failed
  // open leaves a negative value and nothing to close.
  ~Descriptor() {
    if (fd >= 0)
      ::close(fd);
  }
};

}  // namespace

std::optional<ImageState> ReadImageState(const std::filesystem::path& dir, std::uint64_t maxSize,
                                         std::size_t mappedSize) {
  const std::filesystem::path path = dir / BoardFirmware::kImageStateFile;
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT)
      return std::nullopt;
    throw BoardFault(path.string() + ": cannot be opened");
  }
  struct stat info {};
  // Asks the open descriptor, not the path, so the file that is checked is the one that is read.
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
    throw BoardFault(path.string() + ": no such file");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size == 0 || size > maxSize)
    throw BoardFault(path.string() + ": holds " + std::to_string(size) +
                     " bytes, not a firmware image of 1 byte to 64 MiB");
  ImageState state;
  state.size = size;
  // The mapped part is the end of the file: with a size of 0x400000 and a mappedSize of 0x20000,
  // reading starts at 0x3E0000. A file shorter than mappedSize is read whole, from 0.
  state.mapped.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, mappedSize)));
  const std::uint64_t from = size - state.mapped.size();
  for (std::size_t done = 0; done < state.mapped.size();) {
    const ssize_t got = ::pread(file.fd, state.mapped.data() + done, state.mapped.size() - done,
                                static_cast<off_t>(from + done));
    if (got < 0 && errno == EINTR)
      continue;
    // Zero means the file became shorter after fstat; without this case the loop would never end.
    if (got <= 0)
      throw BoardFault(path.string() + ": cannot be read");
    done += static_cast<std::size_t>(got);
  }
  return state;
}

}  // namespace trevlo::board

namespace trevlo::board {

std::unique_ptr<ImageStateWriter> ImageStateWriter::Create(const std::filesystem::path& dir,
                                                           std::string& error) {
  std::string name = (dir / BoardFirmware::kImageStateFile).string() + ".XXXXXX";
  // mkostemp writes the chosen name over the X's, so `name` is the real path afterwards. It
  // creates the file with mode 0600, hence the change to 0644.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = name + ": " + std::strerror(errno);
    return nullptr;
  }
  ::fchmod(fd, 0644);
  return std::unique_ptr<ImageStateWriter>(new ImageStateWriter(dir, name, fd));
}

ImageStateWriter::~ImageStateWriter() {
  Abandon();
}

void ImageStateWriter::Abandon() {
  // The destructor comes here after Commit too; the early return keeps it from closing or
  // unlinking a second time.
  if (fd_ < 0)
    return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(temporary_.c_str());
}

bool ImageStateWriter::Write(std::span<const std::uint8_t> bytes, std::string& error) {
  // After a failure the loop is skipped and the first error is returned again, so later chunks
  // cannot leave a gap in the image.
  while (failure_.empty() && !bytes.empty()) {
    const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      failure_ = temporary_.string() + ": " + std::strerror(done < 0 ? errno : ENOSPC);
    else
      bytes = bytes.subspan(static_cast<std::size_t>(done));
  }
  error = failure_;
  return failure_.empty();
}

bool ImageStateWriter::Commit(std::string& error) {
  if (fd_ < 0) {
    error = temporary_.string() + ": already closed";
    return false;
  }
  if (!failure_.empty()) {
    error = failure_;
    Abandon();
    return false;
  }
  // The data must reach the disk before the rename, or a power loss could leave the final name on
  // an incomplete image.
  if (::fsync(fd_) != 0) {
    error = temporary_.string() + ": " + std::strerror(errno);
    Abandon();
    return false;
  }
  const int closed = ::close(fd_);
  // Cleared whatever close returned, since the number may soon belong to another file. Abandon
  // does nothing from here on, so the failure branch unlinks the temporary itself.
  fd_ = -1;
  const std::filesystem::path target = dir_ / BoardFirmware::kImageStateFile;
  if (closed != 0 || ::rename(temporary_.c_str(), target.c_str()) != 0) {
    error = target.string() + ": " + std::strerror(errno);
    ::unlink(temporary_.c_str());
    return false;
  }
  // The rename is kept once the folder is.
  const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace trevlo::board
