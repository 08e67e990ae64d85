/*
 * Opens the files and folders a board file names and refuses those outside its own folder. A name
 * is first checked as text by StaysInFolder, then opened through OpenBeneath, which also catches
 * links that lead out. OpenChecked joins the two and turns errno into a DescriptionError that
 * begins with the key. Files come back as a NamedFile that owns its descriptor, so later reads and
 * mappings use the very file that was checked, whereas a folder comes back as a path.
 */
#include "board/description/named_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "board/description/toml_fields.h"

namespace trevlo::board::description {
namespace fs = std::filesystem;
namespace {

// Closes a descriptor when it goes out of scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0)
      close(fd);
  }
};

// With an empty base the board file lies in the current directory, and open needs a name for that.
fs::path Folder(const fs::path& baseDir) {
  return baseDir.empty() ? fs::path(".") : baseDir;
}

// Compares whole path components, so "/a/bc" is not inside "/a/b" although the text begins alike.
// The folder itself counts as inside.
bool IsInside(const fs::path& path, const fs::path& folder) {
  const auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end();
}

// Opens `relative` beneath the folder `dir` with `flags`: the kernel refuses any step of the
// resolution (".." or a link) that would leave it (EXDEV). Where the kernel lacks that, the
// fully resolved path must lie inside the resolved folder and is opened without following
// a link at its end.
int OpenBeneath(const fs::path& dir, const fs::path& relative, int flags) {
  const int dirFd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0)
    return -1;
  const FdCloser closer{dirFd};
  open_how how{};
  how.flags = static_cast<__u64>(static_cast<unsigned>(flags | O_CLOEXEC));
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how);
  // EPERM is treated like ENOSYS because a seccomp filter may answer so for a call it does not
  // know. Other errors are final and go to the caller.
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
    return static_cast<int>(fd);
  std::error_code ec;
  const fs::path folder = fs::canonical(dir, ec);
  // weakly_canonical accepts a missing last part, so a file that does not exist gets as far as
  // open, which reports it. Failures before that set errno by hand, since OpenChecked chooses its
  // message from it.
  const fs::path target = ec ? fs::path() : fs::weakly_canonical(dir / relative, ec);
  if (ec) {
    errno = ENOENT;
    return -1;
  }
  if (!IsInside(target, folder)) {
    errno = EXDEV;
    return -1;
  }
  return open(target.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
}

// Opens what `name` names: a checked, normalised relative name opened beneath the folder.
int OpenChecked(const fs::path& baseDir, const std::string& name, const std::string& key, int flags,
                std::string_view what) {
  if (!StaysInFolder(name)) {
    throw DescriptionError(key + ": \"" + name + "\" is not " + std::string(what) +
                           " in the board file's folder; copy it there");
  }
  const fs::path shown = baseDir / name;
  // The name is opened in normal form, the form StaysInFolder judged: "a/../b.bin" is opened as
  // "b.bin", whether or not "a" exists.
  const int fd = OpenBeneath(Folder(baseDir), fs::path(name).lexically_normal(), flags);
  if (fd >= 0)
    return fd;
  switch (errno) {
    case EXDEV:
    case ELOOP:
      throw DescriptionError(key + ": " + shown.string() +
                             ": leads out of the board file's folder (through a link)");
    case ENOTDIR:
      // When a file was asked for, ENOTDIR means that an earlier part of the path is not a folder,
      // so the file cannot exist and the next case's message fits.
      if ((flags & O_DIRECTORY) != 0)
        throw DescriptionError(key + ": " + shown.string() + " is not a folder");
      [[fallthrough]];
    case ENOENT:
      throw DescriptionError(key + ": " + shown.string() + ": no such " +
                             ((flags & O_DIRECTORY) != 0 ? "folder" : "file"));
    default:
      throw DescriptionError(key + ": " + shown.string() +
                             ": cannot be opened: " + std::strerror(errno));
  }
}

}  // namespace

// Normalising first folds every ".." it can into the part before it, so those that remain stand at
// the front. "a/../../x" becomes "../x" and fails at depth -1; "dumps/a.txt" ends at depth 2.
bool StaysInFolder(const std::string& name) {
  const fs::path path(name);
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory())
    return false;
  int depth = 0;
  for (const fs::path& part : path.lexically_normal()) {
    if (part == "..")
      --depth;
    else if (part != "." && !part.empty())
      ++depth;
    if (depth < 0)
      return false;
  }
  // Depth 0 means the name is empty or comes back to the folder itself, as "a/.." does; neither
  // names anything in it.
  return depth > 0;
}

NamedFile::~NamedFile() {
  if (fd_ >= 0)
    close(fd_);
}

NamedFile::NamedFile(NamedFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), size_(other.size_) {
  // Two objects must not own one descriptor: the moved-from file would close it under the new one.
  other.fd_ = -1;
}

NamedFile OpenNamedFile(const fs::path& baseDir, const std::string& name, const std::string& key) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = OpenChecked(baseDir, name, key, O_RDONLY | O_NONBLOCK, "a file");
  // Closes the descriptor if the check below throws.
  FdCloser closer{fd};
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    throw DescriptionError(key + ": " + (baseDir / name).string() + ": is not a regular file");
  // The NamedFile owns the descriptor from here on; left armed, the closer would close it on
  // return.
  closer.fd = -1;
  return NamedFile(fd, baseDir / name, static_cast<std::uint64_t>(status.st_size));
}

std::string ReadNamedFile(const fs::path& baseDir, const std::string& name, const std::string& key,
                          std::uint64_t limit) {
  const NamedFile file = OpenNamedFile(baseDir, name, key);
  if (file.size() > limit) {
    throw DescriptionError(key + ": " + file.path().string() + ": holds " +
                           std::to_string(file.size()) + " bytes, more than the " +
                           std::to_string(limit) + " allowed");
  }
  // The limit was checked above, so the size of the file cannot force a larger allocation than the
  // caller allowed.
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        pread(file.fd(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    // A signal arrived before any byte was read; the same range is asked for again.
    if (n < 0 && errno == EINTR)
      continue;
    // Zero means the file has become shorter since its size was taken. There is no errno to show
    // then, so the message ends without one.
    if (n <= 0) {
      throw DescriptionError(key + ": " + file.path().string() + ": cannot be read" +
                             (n < 0 ? std::string(": ") + std::strerror(errno) : ""));
    }
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

fs::path NamedFolder(const fs::path& baseDir, const std::string& name, const std::string& key) {
  const int fd = OpenChecked(baseDir, name, key, O_PATH | O_DIRECTORY, "a folder");
  // The descriptor served only to prove that the folder exists and lies beneath baseDir; callers
  // get the path.
  close(fd);
  return baseDir / fs::path(name).lexically_normal();
}

}  // namespace trevlo::board::description
