#include "board/seam/dos_drive.h"

#include "base/dos_path.h"
#include "base/host_file_rules.h"

namespace trevlo::board::seam {
namespace fs = std::filesystem;

DosDrive::DosDrive(const fs::path& root) : root_(fs::canonical(root)) {}

std::optional<fs::path> DosDrive::Resolve(std::string_view dosPath, bool allowNew) const {
  const auto names = base::DosPathNames(dosPath, 'C', currentDir_);
  // New names are made upper case, as on FAT.
  return names ? base::ResolveOnDrive(root_, *names, allowNew, true) : std::nullopt;
}

platform::DosEntry DosDrive::Examine(std::string_view dosPath) const {
  const auto names = base::DosPathNames(dosPath, 'C', currentDir_);
  return names ? base::ExamineOnDrive(root_, *names) : platform::DosEntry::kOther;
}

std::string DosDrive::CurrentDirectory() const {
  std::string path = "C:\\";
  for (std::size_t i = 0; i < currentDir_.size(); ++i) {
    if (i != 0)
      path += '\\';
    path += base::AsciiUpper(currentDir_[i]);
  }
  return path;
}

}  // namespace trevlo::board::seam
