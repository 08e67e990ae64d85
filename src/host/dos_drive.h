#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/dos.h"

namespace trevlo::host {

// One line of /proc/self/mountinfo, the parts the drive needs.
struct MountEntry {
  std::string mountPoint;
  std::string fsType;
};

// Parses /proc/self/mountinfo (mount points with their octal escapes undone).
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The mount that holds `directory` (an absolute, canonical path): the longest mount point
// that is a leading part of it; the later entry wins among equals, as it covers the others.
std::optional<MountEntry> MountHolding(const std::vector<MountEntry>& mounts,
                                       const std::filesystem::path& directory);

// True for the kernel's names of FAT file systems, which the firmware can read.
bool IsFatFileSystem(std::string_view fsType);

// Drive C of the tool's DOS view of the host: a directory standing for the drive's root,
// and the current directory somewhere inside it.
class DosDrive {
 public:
  // `root` and `current` absolute and canonical; `current` outside `root` means the root.
  DosDrive(std::filesystem::path root, const std::filesystem::path& current);

  // The drive root chosen as the user asked: `driveRoot` when given (it must be a
  // directory), otherwise the mount point of the file system holding `current`, which must
  // be FAT when `fatRequired` (else the current directory itself stands in for the drive).
  // Fails with the reason.
  static base::Result<DosDrive> Choose(const std::string& driveRoot, bool fatRequired,
                                       std::string_view mountInfo,
                                       const std::filesystem::path& current);

  static constexpr char kLetter = 'C';

  const std::filesystem::path& root() const { return root_; }

  // The DOS form of a host path inside the drive: "C:\" and its components joined by
  // backslashes, as they are named on the disk; nullopt when it lies outside the drive.
  std::optional<std::string> DosPathOf(const std::filesystem::path& hostPath) const;

  // The host path a DOS path names: an optional drive letter (C only) and colon, "\" or "/"
  // between components, absolute from the root or relative to the current directory, "."
  // and ".." (never above the root). Each component matches an existing entry without
  // regard to ASCII case, as on FAT; a component with no such entry (a file to be created)
  // is taken as written. nullopt for another drive, an empty path, a component holding a
  // character that names no DOS file (a NUL or a control character), or a path through a
  // symbolic link that leads out of the root or to nothing.
  std::optional<std::filesystem::path> Resolve(std::string_view dosPath) const;
  // What has the name `dosPath` names (DOS function 0x4300), by the same rules.
  platform::DosEntry Examine(std::string_view dosPath) const;

 private:
  std::filesystem::path root_;
  std::vector<std::string> current_;  // components of the current directory below the root
};

}  // namespace trevlo::host
