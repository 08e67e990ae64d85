/*
 * Maps DOS paths onto host files below one root folder. Resolve turns a path into a list of names,
 * starting from the current directory when the path is relative, then walks them down from the
 * root, with Match finding each name's host spelling. A symbolic link met on the way is checked
 * with Inside before the walk goes on through it.
 */
#include "board/seam/dos_drive.h"

#include <algorithm>
#include <system_error>

#include "base/dos_path.h"

namespace trevlo::board::seam {
namespace fs = std::filesystem;
namespace {

using base::AsciiUpper;

// The unsigned cast lets bytes from 0x80 up pass, which would otherwise compare as negative where
// char is signed.
bool ValidName(std::string_view name) {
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

}  // namespace

DosDrive::DosDrive(const fs::path& root) : root_(fs::canonical(root)) {}

// Compares whole components, so with root /a/b the path /a/bc is outside. It does not resolve
// "..", so the path must already be canonical.
bool DosDrive::Inside(const fs::path& path) const {
  const auto [rootEnd, pathEnd] =
      std::mismatch(root_.begin(), root_.end(), path.begin(), path.end());
  (void)pathEnd;
  return rootEnd == root_.end();
}

std::optional<fs::path> DosDrive::Match(const fs::path& dir, const std::string& name) const {
  std::error_code ec;
  // Looks at the link itself, not its target, so a dangling link still counts as an entry and
  // Resolve can check where it points.
  if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found && !ec) {
    return dir / name;
  }
  const std::string wanted = AsciiUpper(name);
  std::optional<fs::path> found;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // Directory order is unspecified, so the smallest spelling wins: of "Foo" and "foo", a search
    // for "FOO" gives "Foo".
    if (AsciiUpper(entry) == wanted && (!found || entry < found->filename().string())) {
      found = it->path();
    }
  }
  return found;
}

std::optional<fs::path> DosDrive::Resolve(std::string_view dosPath, bool allowNew) const {
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    if (dosPath[0] != 'C' && dosPath[0] != 'c')
      return std::nullopt;
    dosPath.remove_prefix(2);
  }
  // "C:" alone ends here, and front() below needs at least one character.
  if (dosPath.empty())
    return std::nullopt;
  std::vector<std::string> names;
  if (dosPath.front() != '\\' && dosPath.front() != '/')
    names = currentDir_;
  if (!base::WalkDosPath(dosPath, names, ValidName))
    return std::nullopt;
  if (names.empty())
    return std::nullopt;  // the root itself is no file

  fs::path host = root_;
  std::error_code ec;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const std::optional<fs::path> entry = Match(host, names[i]);
    if (!entry) {
      if (!last || !allowNew)
        return std::nullopt;
      return host / AsciiUpper(names[i]);
    }
    if (fs::is_symlink(fs::symlink_status(*entry, ec))) {
      // The target is resolved even when its last parts do not exist, so a link to a missing place
      // outside the root is refused too.
      const fs::path target = fs::weakly_canonical(*entry, ec);
      if (ec || !Inside(target))
        return std::nullopt;
    }
    if (!last && !fs::is_directory(*entry, ec))
      return std::nullopt;
    host = *entry;
  }
  return host;
}

std::string DosDrive::CurrentDirectory() const {
  std::string path = "C:\\";
  for (std::size_t i = 0; i < currentDir_.size(); ++i) {
    if (i != 0)
      path += '\\';
    path += AsciiUpper(currentDir_[i]);
  }
  return path;
}

}  // namespace trevlo::board::seam
