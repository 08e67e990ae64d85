/*
 * Replaces a file by filling a temporary beside it, syncing that to disk and renaming it over the
 * target. Begin, Write and Commit run in that order and share fd_, which is -1 unless a temporary
 * is open; Write and Commit refuse to run then. Commit leaves a debt in a FolderFlush after the
 * rename, and Pay settles it through SyncDirectory. Names made by TemporarySuffix are recognised
 * again by IsTemporaryFor, so the two must change together.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

namespace trevlo::base {
namespace {

// Attempts at a free temporary name before giving up; a clash needs another writer of the same
// process id and 32 random bits, so the second attempt practically always succeeds.
constexpr int kNameAttempts = 16;

// The counter's multiplier is odd, so successive calls in one process mix in different values even
// if random_device repeats itself. The longest result is 34 characters (a 20-character number, 8
// hex digits and 6 fixed ones), which fits the buffer.
std::string TemporarySuffix() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  char text[48];
  std::snprintf(text, sizeof text, ".%ld-%08x.tmp", static_cast<long>(getpid()),
                static_cast<unsigned>(random()) ^ (counter++ * 0x9E3779B9u));
  return text;
}

// A bare name such as "a.bin" has an empty parent, which open() would reject, so "." stands for
// the current folder.
std::filesystem::path FolderOf(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string Reason(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() {
  Abandon();
}

// The source is left with fd_ at -1, so its destructor neither closes the descriptor nor removes
// the temporary that now belongs here.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this != &other) {
    // Drops this writer's own unfinished temporary first; overwriting the members would leak its
    // descriptor and leave the file behind.
    Abandon();
    fd_ = std::exchange(other.fd_, -1);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
  }
  return *this;
}

bool AtomicFileWriter::Begin(const std::filesystem::path& path, std::string& error) {
  Abandon();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path temporary = path;
    // += appends to the name itself, so the temporary lies in the target's folder and the later
    // rename stays within one directory.
    temporary += TemporarySuffix();
    // O_EXCL with O_CREAT refuses any existing name, a link (even a dangling one) included;
    // O_NOFOLLOW says so once more.
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      target_ = path;
      temporary_ = std::move(temporary);
      return true;
    }
    // Only a name clash is worth another attempt; a missing folder or a denied permission would
    // fail the same way again.
    if (errno != EEXIST) {
      error = Reason(temporary, errno);
      return false;
    }
  }
  error = path.string() + ": no free temporary name beside it";
  return false;
}

bool AtomicFileWriter::Write(std::span<const std::uint8_t> bytes, std::string& error) {
  if (fd_ < 0) {
    error = target_.string() + ": the replacement was not begun";
    return false;
  }
  // write() may take fewer bytes than offered: if 4096 of 10000 go out, the next round offers the
  // remaining 5904.
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    // Zero bytes written sets no errno, so it is reported as a full disk instead of looping
    // forever.
    if (written <= 0) {
      error = Reason(temporary_, written < 0 ? errno : ENOSPC);
      Abandon();
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool AtomicFileWriter::Commit(std::string& error) {
  FolderFlush folder(FolderOf(target_));
  if (!Commit(error, folder))
    return false;
  if (!folder.Pay(error)) {
    error = target_.string() + ": replaced, but not yet safe on disk: " + error;
    return false;
  }
  return true;
}

bool AtomicFileWriter::Commit(std::string& error, FolderFlush& folder) {
  if (fd_ < 0) {
    error = target_.string() + ": the replacement was not begun";
    return false;
  }
  // The folder's flush that earlier renames into it owe is paid beside the temporary's own, both
  // before this rename: the renames into one folder become durable in the order they are made,
  // and a file system that commits its journal once for both waits once.
  std::string folderError;
  bool folderPaid = true;
  int fileErrno = 0;
  {
    // The jthread joins when this block ends, so folderPaid and folderError are read only after
    // the thread has finished with them.
    std::optional<std::jthread> beside;
    if (folder.owed()) {
      try {
        beside.emplace(
            [&folder, &folderPaid, &folderError] { folderPaid = folder.Pay(folderError); });
      } catch (const std::system_error&) {
        // Without a thread the folder is flushed here, one flush after the other, with the same
        // result.
        folderPaid = folder.Pay(folderError);
      }
    }
    if (fsync(fd_) != 0)
      fileErrno = errno;
  }
  if (fileErrno != 0 || !folderPaid) {
    error = fileErrno != 0
                ? Reason(temporary_, fileErrno)
                : target_.string() + ": not replaced, since what was renamed into " +
                      folder.dir().string() + " before it is not safe on disk: " + folderError;
    Abandon();
    return false;
  }
  // From here fd_ is -1 and Abandon does nothing, so the failure paths below remove the temporary
  // themselves.
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) {
    error = Reason(temporary_, errno);
    unlink(temporary_.c_str());
    return false;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = Reason(target_, errno);
    unlink(temporary_.c_str());
    return false;
  }
  folder.Owe();
  return true;
}

// fd_ guards the unlink as well: after a commit temporary_ still holds the old name, but nothing
// is removed.
void AtomicFileWriter::Abandon() {
  if (fd_ < 0)
    return;
  close(std::exchange(fd_, -1));
  unlink(temporary_.c_str());
}

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string& error) {
  AtomicFileWriter out;
  return out.Begin(path, error) && out.Write(bytes, error) && out.Commit(error);
}

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string& error, FolderFlush& folder) {
  AtomicFileWriter out;
  return out.Begin(path, error) && out.Write(bytes, error) && out.Commit(error, folder);
}

FolderFlush::~FolderFlush() {
  std::string ignored;
  Pay(ignored);
}

bool FolderFlush::Pay(std::string& error) {
  if (!owed_)
    return true;
  if (!SyncDirectory(dir_, error))
    return false;
  // Cleared only on success, so after a failure a later Pay, or the destructor, tries again.
  owed_ = false;
  return true;
}

bool SyncDirectory(const std::filesystem::path& dir, std::string& error) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = Reason(dir, errno);
    return false;
  }
  const bool synced = fsync(fd) == 0;
  // Kept before close(), which may overwrite errno.
  const int savedErrno = errno;
  close(fd);
  if (!synced) {
    error = Reason(dir, savedErrno);
    return false;
  }
  return true;
}

bool IsTemporaryFor(std::string_view name, std::string_view target) {
  // <target>.<pid>-<8 hex digits>.tmp
  if (name.size() <= target.size() + 1 || name.substr(0, target.size()) != target ||
      name[target.size()] != '.')
    return false;
  std::string_view rest = name.substr(target.size() + 1);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
    ++digits;
  // The length is tested before the indexing, which keeps every access in range. For
  // "12-0a1b2c3d.tmp", digits is 2, the size is 2 + 1 + 8 + 4 = 15, and ".tmp" starts at 11.
  if (digits == 0 || rest.size() != digits + 1 + 8 + 4 || rest[digits] != '-' ||
      rest.substr(digits + 9) != ".tmp")
    return false;
  for (const char c : rest.substr(digits + 1, 8)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return true;
}

}  // namespace trevlo::base
