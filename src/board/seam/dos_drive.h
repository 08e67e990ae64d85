#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevlo::board::seam {

// Drive C: a folder on the host that is the drive's root, and the mapping of DOS paths
// into it. Names match without regard to case, as on FAT; new names are made upper case.
// A path can never reach outside the root: ".." at the root stays there, and a symbolic
// link whose target lies outside the root is not followed (the path does not resolve).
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

  // "C:\" followed by the current directory's names.
  std::string CurrentDirectory() const;

 private:
  // The entry of `dir` called `name` regardless of case (an exact match first).
  std::optional<std::filesystem::path> Match(const std::filesystem::path& dir,
                                             const std::string& name) const;
  bool Inside(const std::filesystem::path& path) const;

  std::filesystem::path root_;           // canonical
  std::vector<std::string> currentDir_;  // host names below the root; empty: the root
};

}  // namespace trevlo::board::seam
