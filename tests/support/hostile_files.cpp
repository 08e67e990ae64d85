/*
 * Sets up, for one path, each of the things in HostileKind, and returns where a link or second
 * name leads. Tables of cases loop over AllHostileKinds, label each case with HostileKindName and
 * call Plant on a path that is still free. A kind that cannot be made ends the test program or
 * throws, so no case goes on with the wrong thing in place.
 */
#include "support/hostile_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "support/temp_dir.h"

namespace trevlo::test_support {

namespace fs = std::filesystem;

const std::vector<HostileKind>& AllHostileKinds() {
  // Written out by hand: a new kind must be added here too, or the tables pass it by.
  static const std::vector<HostileKind> kinds = {
      HostileKind::kRegular,  HostileKind::kMissing, HostileKind::kFifo,    HostileKind::kDevice,
      HostileKind::kFolder,   HostileKind::kLinkIn,  HostileKind::kLinkOut, HostileKind::kDangling,
      HostileKind::kHardLink, HostileKind::kSparse,
  };
  return kinds;
}

std::string_view HostileKindName(HostileKind kind) {
  switch (kind) {
    case HostileKind::kRegular:
      return "regular file";
    case HostileKind::kMissing:
      return "missing";
    case HostileKind::kFifo:
      return "FIFO";
    case HostileKind::kDevice:
      return "device";
    case HostileKind::kFolder:
      return "folder";
    case HostileKind::kLinkIn:
      return "link in";
    case HostileKind::kLinkOut:
      return "link out";
    case HostileKind::kDangling:
      return "dangling link";
    case HostileKind::kHardLink:
      return "hard link";
    case HostileKind::kSparse:
      return "6 GiB sparse file";
  }
  // Reached only by a value outside the enum.
  return "?";
}

PlantedFile Plant(HostileKind kind, const fs::path& path, std::string_view contents,
                  const fs::path& elsewhere) {
  PlantedFile planted;
  // Done for each kind, even those that put nothing there.
  fs::create_directories(elsewhere);
  const std::string name = path.filename().string();
  switch (kind) {
    case HostileKind::kRegular:
      WriteText(path, contents);
      break;
    case HostileKind::kMissing:
      break;
    case HostileKind::kFifo:
      if (::mkfifo(path.c_str(), 0666) != 0)
        std::abort();
      break;
    case HostileKind::kDevice:
      // Making a device node takes a privilege; without it the link stands in. Numbers 1, 3 are
      // the null device on Linux.
      if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        fs::create_symlink("/dev/null", path);
      planted.target = "/dev/null";
      break;
    case HostileKind::kFolder:
      fs::create_directory(path);
      break;
    case HostileKind::kLinkIn:
      planted.target = path.parent_path() / (name + ".target");
      WriteText(planted.target, contents);
      // The link holds a bare file name, which resolves from the link's own folder: "x" leads to
      // "x.target" beside it.
      fs::create_symlink(planted.target.filename(), path);
      break;
    case HostileKind::kLinkOut:
      planted.target = elsewhere / (name + ".outside");
      WriteText(planted.target, contents);
      // Here the link holds the path as given, so `elsewhere` should be absolute: a relative one
      // would resolve from the link's folder.
      fs::create_symlink(planted.target, path);
      break;
    case HostileKind::kDangling:
      planted.target = elsewhere / (name + ".nowhere");
      fs::create_symlink(planted.target, path);
      break;
    case HostileKind::kHardLink:
      planted.target = elsewhere / (name + ".other-name");
      WriteText(planted.target, contents);
      // Hard links cannot cross file systems, so `elsewhere` must be on the same one as `path`.
      fs::create_hard_link(planted.target, path);
      break;
    case HostileKind::kSparse: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      // 6 << 30 is 6,442,450,944 bytes, which needs the 64-bit off_t. Growing the empty file this
      // way writes no data.
      if (fd < 0 || ::ftruncate(fd, off_t{6} << 30) != 0)
        std::abort();
      ::close(fd);
      break;
    }
  }
  return planted;
}

}  // namespace trevlo::test_support
