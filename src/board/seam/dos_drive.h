#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace trevlo::board::seam {

// Drive C: a folder on the host that is the drive's root, and the mapping of DOS paths
// into it by DOS's file rules on a host folder (base/host_file_rules.h), which the Linux
// backend's drive shares.
class DosDrive {
 public:
  // `root` must be an existing folder.
  explicit DosDrive(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return root_; }

  // The host path of a DOS path ("C:\DIR\FILE.EXE", "\FILE", "FILE", "c:file"), resolved
  // against the current directory. With `allowNew` the last name need not exist yet.
  // nullopt for another drive, an ill-formed name, a missing folder or file, or a path
  // that would leave the drive.
  std::optional<std::filesystem::path> Resolve(std::string_view dosPath, bool allowNew) const;

  // What has the name `dosPath` names (DOS function 0x4300).
  platform::DosEntry Examine(std::string_view dosPath) const;

  // "C:\" followed by the current directory's names.
  std::string CurrentDirectory() const;

 private:
  std::filesystem::path root_;           // canonical
  std::vector<std::string> currentDir_;  // host names below the root; empty: the root
};

}  // namespace trevlo::board::seam
