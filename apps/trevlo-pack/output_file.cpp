#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/output_file.h"

namespace trevlo::pack {

bool OutputFile::Open(std::string& error) {
  if (!base::OutputNameUsable(path_, error) || !out_.Begin(path_, error)) {
    error = "cannot write " + error;
    return false;
  }
  return true;
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (writeError_.empty() && !out_.Write(bytes, writeError_) && writeError_.empty())
    writeError_ = path_.string() + ": the output was not begun";
}

void OutputFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (writeError_.empty() && !bytes.empty()) {
    const ssize_t n = out_.active() ? pwrite(out_.descriptor(), bytes.data(), bytes.size(),
                                             static_cast<off_t>(offset))
                                    : -1;
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      writeError_ = out_.temporaryPath().string() + ": " +
                    (n < 0 && out_.active() ? std::strerror(errno) : "cannot be written");
      return;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

std::unique_ptr<base::StdioFile> OutputFile::OpenForReading(std::string& error) const {
  // The name, never through a link, and only while it still names the file being written.
  const int fd =
      out_.active() ? open(out_.temporaryPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  struct stat opened {
  }, written{};
  const bool same = fd >= 0 && fstat(fd, &opened) == 0 && fstat(out_.descriptor(), &written) == 0 &&
                    opened.st_dev == written.st_dev && opened.st_ino == written.st_ino;
  if (!same && fd >= 0)
    close(fd);
  auto file = same ? base::StdioFile::FromDescriptor(fd, "rb") : nullptr;
  if (file == nullptr)
    error = "cannot read back " + out_.temporaryPath().string();
  return file;
}

bool OutputFile::Close(std::string& error) {
  if (!writeError_.empty() || !out_.active()) {
    error = "cannot write " + (writeError_.empty() ? path_.string() : writeError_);
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (!out_.Commit(error)) {
    error = "cannot write " + error;
    return false;
  }
  return true;
}

}  // namespace trevlo::pack
