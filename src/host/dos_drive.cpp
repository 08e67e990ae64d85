#include "host/dos_drive.h"

#include <cctype>
#include <system_error>

#include "base/dos_path.h"
#include "base/host_file_rules.h"

namespace trevlo::host {

namespace fs = std::filesystem;

namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
      // The first digit stops at 3 so that the value fits a byte (\377 is 255). "\040" gives 0 *
      // 64 + 4 * 8 + 0 = 32, a space; a backslash without three such digits is copied as it
      // stands.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Runs of spaces count as one separator, so no field is empty. The fields are views into `line`
// and live no longer than its text.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    while (start < line.size() && line[start] == ' ')
      ++start;
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos)
      end = line.size();
    if (end > start)
      fields.push_back(line.substr(start, end - start));
    start = end;
  }
  return fields;
}

// The leading slash is left out, and so is the empty last part that a trailing slash yields, so
// "/mnt/usb/" and "/mnt/usb" give the same list and "/" gives an empty one.
std::vector<std::string> Components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path.relative_path()) {
    if (!part.empty())
      parts.push_back(part.string());
  }
  return parts;
}

// The components of `path` below `root`, or nullopt when it does not lie inside it.
std::optional<std::vector<std::string>> Below(const fs::path& root, const fs::path& path) {
  const std::vector<std::string> rootParts = Components(root);
  const std::vector<std::string> parts = Components(path);
  if (parts.size() < rootParts.size())
    return std::nullopt;
  // Comparing components rather than characters keeps /mnt/usb2 from passing as a path inside
  // /mnt/usb. The comparison minds case, and an equal path yields an empty list.
  for (std::size_t i = 0; i < rootParts.size(); ++i) {
    if (parts[i] != rootParts[i])
      return std::nullopt;
  }
  return std::vector<std::string>(parts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()),
                                  parts.end());
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
  std::vector<MountEntry> mounts;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::vector<std::string_view> fields = Fields(line);
    // Six fixed fields come first, then any number of optional ones up to "-", so the search
    // starts at index 6. In the line above, "master:1" is field 6, "-" is field 7 and the type
    // "ext3" is field 8.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
      ++separator;
    // A line without the separator, or with nothing after it, is skipped and the rest are still
    // parsed.
    if (fields.size() < 5 || separator + 1 >= fields.size())
      continue;
    // Unescaping waits until the line is split; done earlier, a space in a mount point would break
    // it into two fields.
    mounts.push_back({Unescape(fields[4]), std::string(fields[separator + 1])});
  }
  return mounts;
}

std::optional<MountEntry> MountHolding(const std::vector<MountEntry>& mounts,
                                       const fs::path& directory) {
  std::optional<MountEntry> best;
  std::size_t bestDepth = 0;
  for (const MountEntry& mount : mounts) {
    if (!Below(mount.mountPoint, directory))
      continue;
    const std::size_t depth = Components(mount.mountPoint).size();
    // For /mnt/usb/fw, "/" has depth 0 and /mnt/usb depth 2, so the latter wins. The >= lets a
    // later mount on the same point replace the earlier one.
    if (!best || depth >= bestDepth) {
      best = mount;
      bestDepth = depth;
    }
  }
  return best;
}

bool IsFatFileSystem(std::string_view fsType) {
  return fsType == "vfat" || fsType == "msdos" || fsType == "fat";
}

DosDrive::DosDrive(fs::path root, const fs::path& current) : root_(std::move(root)) {
  // For a directory outside the root, current_ stays empty, which means the root itself.
  if (std::optional<std::vector<std::string>> below = Below(root_, current))
    current_ = *below;
}

base::Result<DosDrive> DosDrive::Choose(const std::string& driveRoot, bool fatRequired,
                                        std::string_view mountInfo, const fs::path& current) {
  if (!driveRoot.empty()) {
    std::error_code code;
    const fs::path root = fs::canonical(driveRoot, code);
    if (code || !fs::is_directory(root, code))
      return base::Result<DosDrive>::Failure("the drive root " + driveRoot + " is not a directory");
    return DosDrive(root, current);
  }
  const std::optional<MountEntry> mount = MountHolding(ParseMountInfo(mountInfo), current);
  if (mount && IsFatFileSystem(mount->fsType))
    return DosDrive(mount->mountPoint, current);
  if (!fatRequired)
    return DosDrive(current, current);
  std::string error = "the current directory " + current.string() + " is not on a FAT file system";
  if (mount)
    error += " (it is on " + mount->fsType + ", mounted at " + mount->mountPoint + ")";
  error +=
      ": run from the FAT drive the firmware reads the image from, or name its root with "
      "--drive-root DIR";
  return base::Result<DosDrive>::Failure(error);
}

std::optional<std::string> DosDrive::DosPathOf(const fs::path& hostPath) const {
  const std::optional<std::vector<std::string>> parts = Below(root_, hostPath);
  if (!parts)
    return std::nullopt;
  std::string dos = std::string(1, kLetter) + ":";
  // The root needs its backslash, as "C:" alone would not name it. Otherwise each part brings its
  // own: FW/A.ROM below the root becomes "C:\FW\A.ROM".
  if (parts->empty())
    return dos + "\\";
  for (const std::string& part : *parts)
    dos += "\\" + part;
  return dos;
}

std::optional<fs::path> DosDrive::Resolve(std::string_view dosPath) const {
  const auto names = base::DosPathNames(dosPath, kLetter, current_);
  std::error_code error;
  const fs::path root = fs::weakly_canonical(root_, error);
  if (!names || error)
    return std::nullopt;
  return base::ResolveOnDrive(root, *names, true);
}

platform::DosEntry DosDrive::Examine(std::string_view dosPath) const {
  const auto names = base::DosPathNames(dosPath, kLetter, current_);
  std::error_code error;
  const fs::path root = fs::weakly_canonical(root_, error);
  if (!names || error)
    return platform::DosEntry::kOther;
  return base::ExamineOnDrive(root, *names);
}

}  // namespace trevlo::host
