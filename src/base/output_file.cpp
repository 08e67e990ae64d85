#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/atomic_file.h"

namespace trevlo::base {
namespace {

std::string Why(const std::filesystem::path& path, std::string_view why) {
  return path.string() + ": " + std::string(why);
}

std::string NotRegular(const std::filesystem::path& path, mode_t mode) {
  if (S_ISLNK(mode))
    return Why(path, "is a symbolic link; an output is never written through one");
  if (S_ISDIR(mode))
    return Why(path, "is a folder, not a regular file");
  return Why(path, "is not a regular file; an output is never written to one");
}

// A whole-file output: the temporary of an AtomicFileWriter, committed by Close.
class ReplacementFile final : public platform::DosFile {
 public:
  explicit ReplacementFile(AtomicFileWriter out) : out_(std::move(out)) {}

  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    std::string error;
    if (!failed_ && out_.Write(bytes, error))
      return bytes.size();
    failed_ = true;
    return 0;
  }
  bool Seek(std::int64_t offset, platform::SeekOrigin origin) override {
    return out_.active() && ::lseek(out_.descriptor(), offset,
                                    origin == platform::SeekOrigin::kBegin     ? SEEK_SET
                                    : origin == platform::SeekOrigin::kCurrent ? SEEK_CUR
                                                                               : SEEK_END) >= 0;
  }
  std::int64_t Tell() override {
    return out_.active() ? ::lseek(out_.descriptor(), 0, SEEK_CUR) : -1;
  }
  bool Commit() override { return !failed_ && out_.active() && ::fsync(out_.descriptor()) == 0; }
  bool Close() override {
    std::string error;
    if (failed_ || !out_.active()) {
      out_.Abandon();
      return false;
    }
    return out_.Commit(error);
  }

 private:
  AtomicFileWriter out_;
  bool failed_ = false;
};

}  // namespace

bool OutputNameUsable(const std::filesystem::path& path, std::string& error) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT)
      return true;
    error = Why(path, std::strerror(errno));
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = NotRegular(path, status.st_mode);
    return false;
  }
  return true;
}

std::unique_ptr<platform::DosFile> CreateReplacement(const std::filesystem::path& path,
                                                     std::string& error) {
  if (!OutputNameUsable(path, error))
    return nullptr;
  AtomicFileWriter out;
  if (!out.Begin(path, error))
    return nullptr;
  return std::make_unique<ReplacementFile>(std::move(out));
}

bool WriteOutputFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::string& error) {
  return OutputNameUsable(path, error) && WriteFileAtomically(path, bytes, error);
}

UniqueFd OpenStreamingOutput(const std::filesystem::path& path, bool append, std::string& error) {
  // O_NOFOLLOW: a link at the name, to a file or to nowhere, is refused, never created
  // through; O_NONBLOCK: a FIFO without a reader is refused rather than waited on.
  UniqueFd fd(::open(
      path.c_str(),
      O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0),
      0666));
  if (!fd.valid()) {
    if (errno == ELOOP)
      error = NotRegular(path, S_IFLNK);
    else if (errno == ENXIO)  // a FIFO no one reads
      error = NotRegular(path, S_IFIFO);
    else if (errno == EISDIR)
      error = NotRegular(path, S_IFDIR);
    else
      error = Why(path, std::strerror(errno));
    return fd;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    error = Why(path, std::strerror(errno));
    return UniqueFd();
  }
  if (!S_ISREG(status.st_mode)) {
    error = NotRegular(path, status.st_mode);
    return UniqueFd();
  }
  if (status.st_nlink > 1) {
    error = Why(path, "has other names (hard links), which writing it in place would change");
    return UniqueFd();
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      (!append && ::ftruncate(fd.get(), 0) != 0)) {
    error = Why(path, std::strerror(errno));
    return UniqueFd();
  }
  return fd;
}

std::unique_ptr<StreamingOutput> StreamingOutput::Open(const std::filesystem::path& path,
                                                       std::string& error) {
  UniqueFd fd = OpenStreamingOutput(path, false, error);
  if (!fd.valid())
    return nullptr;
  return std::unique_ptr<StreamingOutput>(new StreamingOutput(std::move(fd)));
}

StreamingOutput::StreamingOutput(UniqueFd fd) : std::ostream(nullptr), buffer_(std::move(fd)) {
  rdbuf(&buffer_);
}

StreamingOutput::~StreamingOutput() {
  flush();
}

bool StreamingOutput::Close() {
  flush();
  const bool ok = static_cast<bool>(*this) && buffer_.CloseFile();
  if (!ok)
    setstate(std::ios::badbit);
  return ok;
}

StreamingOutput::Buffer::Buffer(UniqueFd fd) : fd_(std::move(fd)) {
  setp(area_, area_ + sizeof area_);
}

StreamingOutput::Buffer::~Buffer() {
  Drain();
}

bool StreamingOutput::Buffer::Drain() {
  const char* at = pbase();
  while (at < pptr()) {
    const ssize_t written = ::write(fd_.get(), at, static_cast<std::size_t>(pptr() - at));
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      setp(area_, area_ + sizeof area_);
      return false;
    }
    at += written;
  }
  setp(area_, area_ + sizeof area_);
  return true;
}

StreamingOutput::Buffer::int_type StreamingOutput::Buffer::overflow(int_type c) {
  if (!Drain())
    return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int StreamingOutput::Buffer::sync() {
  return Drain() ? 0 : -1;
}

}  // namespace trevlo::base
