#include "base/host_file_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/atomic_file.h"
#include "base/bounded_file.h"
#include "base/dos_path.h"
#include "base/output_file.h"
#include "base/stdio_file.h"
#include "base/unique_fd.h"

namespace trevlo::base {

namespace fs = std::filesystem;

namespace {

bool Inside(const fs::path& root, const fs::path& path) {
  const auto [rootEnd, pathEnd] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  (void)pathEnd;
  return rootEnd == root.end();
}

// The entry of `dir` called `name` regardless of case: the exact name first, else the least
// of the entries that match.
std::optional<fs::path> Match(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found && !ec)
    return dir / name;
  const std::string wanted = AsciiUpper(name);
  std::optional<fs::path> found;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (AsciiUpper(entry) == wanted && (!found || entry < found->filename().string()))
      found = it->path();
  }
  return found;
}

bool Writable(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Opens `path` with `flags` (never waiting on a FIFO) when it is a regular file that may be
// written in place: writable, and with no other name.
UniqueFd OpenInPlace(const fs::path& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      !Writable(status) || status.st_nlink > 1)
    return UniqueFd();
  const int now = ::fcntl(fd.get(), F_GETFL);
  if (now < 0 || ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) != 0)
    return UniqueFd();
  return fd;
}

}  // namespace

bool IsDosName(std::string_view name) {
  if (name.empty())
    return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20)
      return false;
    if (std::string_view("\"*:<>?|").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

std::optional<fs::path> ResolveOnDrive(const fs::path& root, const std::vector<std::string>& names,
                                       bool allowNew, bool upperCaseNew) {
  if (names.empty())
    return std::nullopt;  // the root itself is no file
  fs::path host = root;
  std::error_code ec;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!IsDosName(names[i]))
      return std::nullopt;
    const bool last = i + 1 == names.size();
    const std::optional<fs::path> entry = Match(host, names[i]);
    if (!entry) {
      if (!last || !allowNew)
        return std::nullopt;
      return host / (upperCaseNew ? AsciiUpper(names[i]) : names[i]);
    }
    if (fs::is_symlink(fs::symlink_status(*entry, ec))) {
      // Followed only to something that exists on the drive.
      const fs::path target = fs::canonical(*entry, ec);
      if (ec || !Inside(root, target))
        return std::nullopt;
    }
    if (!last && !fs::is_directory(*entry, ec))
      return std::nullopt;
    host = *entry;
  }
  return host;
}

std::optional<std::vector<std::string>> DosPathNames(std::string_view dosPath, char letter,
                                                     const std::vector<std::string>& current) {
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    if (AsciiUpper(dosPath.substr(0, 1)) != std::string(1, letter))
      return std::nullopt;
    dosPath.remove_prefix(2);
  }
  if (dosPath.empty())
    return std::nullopt;
  std::vector<std::string> names;
  if (!IsDosSeparator(dosPath.front()))
    names = current;
  if (!WalkDosPath(dosPath, names, IsDosName))
    return std::nullopt;
  return names;
}

platform::DosEntry ExamineOnDrive(const fs::path& root, const std::vector<std::string>& names) {
  using platform::DosEntry;
  if (names.empty() || !IsDosName(names.back()))
    return DosEntry::kOther;
  fs::path folder = root;
  if (names.size() > 1) {
    const std::optional<fs::path> parent =
        ResolveOnDrive(root, std::vector<std::string>(names.begin(), names.end() - 1), false);
    std::error_code ec;
    if (!parent || !fs::is_directory(*parent, ec))
      return DosEntry::kOther;
    folder = *parent;
  }
  const std::optional<fs::path> entry = Match(folder, names.back());
  if (!entry)
    return DosEntry::kFree;
  struct stat status {};
  if (::lstat(entry->c_str(), &status) != 0)
    return DosEntry::kOther;
  // A link, even one that stays on the drive, is read through but never written through,
  // moved or removed: a file that must step aside or be replaced cannot stand behind one.
  if (S_ISLNK(status.st_mode))
    return DosEntry::kOther;
  if (S_ISDIR(status.st_mode))
    return DosEntry::kFolder;
  if (!S_ISREG(status.st_mode))
    return DosEntry::kOther;
  return Writable(status) ? DosEntry::kFile : DosEntry::kReadOnlyFile;
}

std::optional<std::uint64_t> FreeHostSpace(const fs::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

bool IsReadOnlyHostFile(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return false;
  return !Writable(status);
}

std::unique_ptr<platform::DosFile> OpenHostFile(const fs::path& path, std::string_view mode) {
  if (mode == "rb") {
    BoundedRead why;
    UniqueFd fd = OpenRegularFile(path, LinkRule::kFollow, why);
    return fd.valid() ? StdioFile::FromDescriptor(fd.Release(), "rb") : nullptr;
  }
  int flags = 0;
  if (mode == "r+b" || mode == "rb+")
    flags = O_RDWR;
  else if (mode == "wb" || mode == "w+b" || mode == "wb+")
    flags = (mode == "wb" ? O_WRONLY : O_RDWR) | O_CREAT;
  else if (mode == "ab" || mode == "a+b" || mode == "ab+")
    flags = (mode == "ab" ? O_WRONLY : O_RDWR) | O_CREAT | O_APPEND;
  else
    return nullptr;
  // DOS opens a read-only file for reading only; the check goes by the mode bits, as root
  // may write anything.
  if (IsReadOnlyHostFile(path))
    return nullptr;
  // Written in place: the name itself must be a regular file (a link, even one the drive
  // allows, is not written through, and one to nowhere never gets its target made).
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    return nullptr;
  UniqueFd fd = OpenInPlace(path, flags | O_NOFOLLOW);
  if (!fd.valid())
    return nullptr;
  if ((flags & O_CREAT) != 0 && (flags & O_APPEND) == 0 && ::ftruncate(fd.get(), 0) != 0)
    return nullptr;
  std::string streamMode(mode);
  if (streamMode == "rb+")
    streamMode = "r+b";
  return StdioFile::FromDescriptor(fd.Release(), streamMode);
}

std::unique_ptr<platform::DosFile> CreateNewHostFile(const fs::path& path) {
  // O_CREAT | O_EXCL fails on any existing name, a link included, and never follows one.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  return fd < 0 ? nullptr : StdioFile::FromDescriptor(fd, "wb");
}

bool RenameToFreeHostName(const fs::path& from, const fs::path& to) {
  struct stat status {};
  if (::lstat(from.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // A file system without the one-step form: look, then rename.
  std::error_code error;
  if (fs::symlink_status(to, error).type() != fs::file_type::not_found)
    return false;
  fs::rename(from, to, error);
  return !error;
}

bool RemoveHostFile(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !Writable(status))
    return false;
  return ::unlink(path.c_str()) == 0;
}

bool FlushHostFolder(const fs::path& path) {
  std::string error;
  const fs::path parent = path.parent_path();
  return SyncDirectory(parent.empty() ? fs::path(".") : parent, error);
}

}  // namespace trevlo::base
