/*
 * Builds a folder in two stages: the files are written and flushed under a hidden temporary name
 * beside the target, then one rename makes the result visible. WriteNewFolder opens the parent
 * directory once and runs its later calls relative to that descriptor, so they stay in the same
 * directory even if the path is changed meanwhile. Each failure after the temporary folder exists
 * records its reason first and then calls undo, because the clean-up calls can overwrite errno. An
 * empty file list still produces an empty folder.
 */
#include "kit_capture_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace trevlo::kit {

namespace {

std::string Reason(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership before closing, so the destructor does not close the same number again. The
  // result matters for written files, as close can report a late write error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal that arrives before any byte is written is no failure; the same remainder is tried
    // again.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A file name of the folder: one plain name, never a path.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

bool WriteNewFolder(const std::string& path,
                    const std::vector<toolkit::capture::CaptureFile>& files, std::string& error) {
  std::filesystem::path target(path);
  while (!target.empty() && target.filename().empty())
    target = target.parent_path();  // "OUT/" names OUT
  const std::string name = target.filename().string();
  if (!PlainName(name)) {
    error = "'" + path + "' names no folder to create";
    return false;
  }
  // A bare name such as "out" has no parent part, so the current directory is opened.
  const std::filesystem::path parentPath =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const Fd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) {
    error = Reason("cannot open the folder '" + parentPath.string() + "'");
    return false;
  }
  struct stat existing {};
  // Links are not followed, so even a dangling link counts as existing. This test only refuses
  // early; the rename at the end decides.
  if (::fstatat(parent.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    error = "'" + path + "' exists; the capture writes a new folder";
    return false;
  }

  // The temporary folder: a name of its own beside the target, made exclusively.
  std::random_device random;
  std::string temporary;
  // Only a name collision earns another draw; any other error ends the loop with errno intact for
  // the message. For "out", a draw of 1234567 gives ".out.capture-234567".
  for (int attempt = 0; attempt < 16 && temporary.empty(); ++attempt) {
    const std::string candidate = "." + name + ".capture-" + std::to_string(random() % 1000000);
    if (::mkdirat(parent.get(), candidate.c_str(), 0755) == 0)
      temporary = candidate;
    else if (errno != EEXIST)
      break;
  }
  if (temporary.empty()) {
    error = Reason("cannot create a folder beside '" + path + "'");
    return false;
  }

  std::vector<std::string> written;
  // Empties the folder before removing it, since AT_REMOVEDIR works only on an empty directory.
  const auto undo = [&] {
    const int dir = ::openat(parent.get(), temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (dir >= 0) {
      for (const std::string& file : written)
        ::unlinkat(dir, file.c_str(), 0);
      ::close(dir);
    }
    ::unlinkat(parent.get(), temporary.c_str(), AT_REMOVEDIR);
  };

  Fd folder(
      ::openat(parent.get(), temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    error = Reason("cannot open the folder being written");
    undo();
    return false;
  }
  for (const toolkit::capture::CaptureFile& file : files) {
    if (!PlainName(file.name)) {
      error = "bad file name '" + file.name + "' in the capture";
      undo();
      return false;
    }
    // O_EXCL also makes a name listed twice fail at its second file.
    Fd out(::openat(folder.get(), file.name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) {
      error = Reason("cannot create '" + file.name + "'");
      undo();
      return false;
    }
    // Recorded before the first byte is written, so undo also removes a partly written file.
    written.push_back(file.name);
    if (!WriteAll(out.get(), file.bytes) || ::fsync(out.get()) != 0 || !out.Close()) {
      error = Reason("cannot write '" + file.name + "'");
      undo();
      return false;
    }
  }
  // Makes the directory entries durable before the final name can appear.
  if (::fsync(folder.get()) != 0) {
    error = Reason("cannot flush the folder being written");
    undo();
    return false;
  }
  // Renamed into place only where nothing has appeared under the name meanwhile.
  if (::renameat2(parent.get(), temporary.c_str(), parent.get(), name.c_str(), RENAME_NOREPLACE) !=
      0) {
    error = Reason("cannot put the folder in place as '" + path + "'");
    undo();
    return false;
  }
  ::fsync(parent.get());
  return true;
}

}  // namespace trevlo::kit
