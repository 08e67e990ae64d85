#include "base/stdio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace trevlo::base {

std::unique_ptr<StdioFile> StdioFile::Adopt(std::FILE* file) {
  // As on DOS, a block read or written is one call of the system: the stream keeps no buffer
  // of its own, so a 32 KiB chunk reaches the file as one write of 32 KiB (through a buffer it
  // would be split into a buffer's worth and the rest) and is on the file when Write returns.
  // The callers move whole blocks; none writes byte by byte.
  if (std::setvbuf(file, nullptr, _IONBF, 0) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return std::unique_ptr<StdioFile>(new StdioFile(file));
}

std::unique_ptr<StdioFile> StdioFile::Open(const std::filesystem::path& path,
                                           std::string_view mode) {
  std::FILE* file = std::fopen(path.c_str(), std::string(mode).c_str());
  return file == nullptr ? nullptr : Adopt(file);
}

std::unique_ptr<StdioFile> StdioFile::FromDescriptor(int fd, std::string_view mode) {
  std::FILE* file = fdopen(fd, std::string(mode).c_str());
  if (file == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  return Adopt(file);
}

std::unique_ptr<StdioFile> StdioFile::OpenRegular(const std::filesystem::path& path,
                                                  bool& notRegular) {
  notRegular = false;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    notRegular = true;
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* file =
      flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
  if (file == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  return Adopt(file);
}

StdioFile::~StdioFile() {
  if (file_ != nullptr)
    std::fclose(file_);
}

std::size_t StdioFile::Read(std::span<std::uint8_t> buffer) {
  if (file_ == nullptr || buffer.empty())
    return 0;
  return std::fread(buffer.data(), 1, buffer.size(), file_);
}

std::size_t StdioFile::Write(std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr || bytes.empty())
    return 0;
  return std::fwrite(bytes.data(), 1, bytes.size(), file_);
}

bool StdioFile::Seek(std::int64_t offset, platform::SeekOrigin origin) {
  if (file_ == nullptr)
    return false;
  const int whence = origin == platform::SeekOrigin::kBegin     ? SEEK_SET
                     : origin == platform::SeekOrigin::kCurrent ? SEEK_CUR
                                                                : SEEK_END;
  return fseeko(file_, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t StdioFile::Tell() {
  if (file_ == nullptr)
    return -1;
  return static_cast<std::int64_t>(ftello(file_));
}

bool StdioFile::Commit() {
  return file_ != nullptr && std::fflush(file_) == 0 && !std::ferror(file_) &&
         fsync(fileno(file_)) == 0;
}

bool StdioFile::Close() {
  if (file_ == nullptr)
    return false;
  const bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok && closed;
}

}  // namespace trevlo::base
