#include "base/host_file_rules.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/stdio_file.h"

namespace trevlo::base {

namespace fs = std::filesystem;

bool IsReadOnlyHostFile(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return false;
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::unique_ptr<platform::DosFile> CreateNewHostFile(const fs::path& path) {
  // "x": O_CREAT | O_EXCL, which fails on any existing name, a link included, and never
  // follows one.
  return StdioFile::Open(path, "wbx");
}

bool RenameToFreeHostName(const fs::path& from, const fs::path& to) {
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

}  // namespace trevlo::base
