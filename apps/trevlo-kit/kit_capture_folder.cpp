#include "kit_capture_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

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

// A folder of its own beside `name` in `parent` (".NAME.capture-N"), made exclusively; ""
// when none can be made (errno says why).
std::string MakeTemporaryFolder(int parent, const std::string& name) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string candidate = "." + name + ".capture-" + std::to_string(random() % 1000000);
    if (::mkdirat(parent, candidate.c_str(), 0755) == 0)
      return candidate;
    if (errno != EEXIST)
      break;
  }
  return {};
}

// Removes the temporary folder with the files written into it.
void RemoveTemporaryFolder(int parent, const std::string& temporary,
                           const std::vector<std::string>& written) {
  const int dir = ::openat(parent, temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (dir >= 0) {
    for (const std::string& file : written)
      ::unlinkat(dir, file.c_str(), 0);
    ::close(dir);
  }
  ::unlinkat(parent, temporary.c_str(), AT_REMOVEDIR);
}

// Writes each file into `folder`, created exclusively and flushed; each name goes to `written`
// once its file exists. Fails with the reason at the first that fails.
base::Status WriteFiles(int folder, const std::vector<toolkit::capture::CaptureFile>& files,
                        std::vector<std::string>& written) {
  for (const toolkit::capture::CaptureFile& file : files) {
    if (!PlainName(file.name))
      return base::Status::Failure("bad file name '" + file.name + "' in the capture");
    Fd out(::openat(folder, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0644));
    if (out.get() < 0)
      return base::Status::Failure(Reason("cannot create '" + file.name + "'"));
    written.push_back(file.name);
    if (!WriteAll(out.get(), file.bytes) || ::fsync(out.get()) != 0 || !out.Close())
      return base::Status::Failure(Reason("cannot write '" + file.name + "'"));
  }
  return {};
}

}  // namespace

base::Status WriteNewFolder(const std::string& path,
                            const std::vector<toolkit::capture::CaptureFile>& files) {
  std::filesystem::path target(path);
  while (!target.empty() && target.filename().empty())
    target = target.parent_path();  // "OUT/" names OUT
  const std::string name = target.filename().string();
  if (!PlainName(name))
    return base::Status::Failure("'" + path + "' names no folder to create");
  const std::filesystem::path parentPath =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const Fd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0)
    return base::Status::Failure(Reason("cannot open the folder '" + parentPath.string() + "'"));
  struct stat existing {};
  if (::fstatat(parent.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
    return base::Status::Failure("'" + path + "' exists; the capture writes a new folder");

  const std::string temporary = MakeTemporaryFolder(parent.get(), name);
  if (temporary.empty())
    return base::Status::Failure(Reason("cannot create a folder beside '" + path + "'"));
  std::vector<std::string> written;
  const auto fail = [&](std::string reason) {
    RemoveTemporaryFolder(parent.get(), temporary, written);
    return base::Status::Failure(std::move(reason));
  };
  Fd folder(
      ::openat(parent.get(), temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0)
    return fail(Reason("cannot open the folder being written"));
  if (const base::Status wrote = WriteFiles(folder.get(), files, written); !wrote)
    return fail(wrote.error());
  if (::fsync(folder.get()) != 0)
    return fail(Reason("cannot flush the folder being written"));
  // Renamed into place only where nothing has appeared under the name meanwhile.
  if (::renameat2(parent.get(), temporary.c_str(), parent.get(), name.c_str(), RENAME_NOREPLACE) !=
      0)
    return fail(Reason("cannot put the folder in place as '" + path + "'"));
  ::fsync(parent.get());
  return {};
}

}  // namespace trevlo::kit
