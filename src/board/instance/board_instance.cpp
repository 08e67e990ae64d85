#include "board/instance/board_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/bounded_file.h"
#include "board/description/board_toml.h"
#include "board/description/firmware_files.h"
#include "board/description/named_file.h"
#include "board/instance/board_lock.h"
#include "board/instance/board_state.h"
#include "board/instance/virtual_board.h"

namespace trevlo::board::instance {
namespace fs = std::filesystem;
namespace {

base::Status Fill(const fs::path& dir, const fs::path& source, const std::string& text,
                  const description::BoardDescription& description) {
  const fs::path from = source.parent_path();
  std::vector<std::pair<std::string, std::string>> files;  // key, relative name
  for (std::size_t i = 0; i < description.images.size(); ++i) {
    files.emplace_back("memory.image[" + std::to_string(i) + "].file", description.images[i].file);
  }
  for (std::size_t i = 0; i < description.pciDumps.size(); ++i) {
    files.emplace_back("pci.dumps[" + std::to_string(i) + "]", description.pciDumps[i]);
  }
  for (auto& named : description::FirmwareFileNames(description.firmware))
    files.push_back(std::move(named));
  for (const auto& [key, name] : files) {
    if (!description::StaysInFolder(name))
      return base::Status::Failure(key + ": \"" + name +
                                   "\" is not a file in the board file's folder; copy it there");
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    return base::Status::Failure(dir.string() + ": " + ec.message());
  const std::string_view bytes = text;
  std::string error;
  if (!base::WriteFileAtomically(
          dir / "board.toml", {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
          error)) {
    return base::Status::Failure(error);
  }
  for (const auto& [key, name] : files) {
    const fs::path target = dir / fs::path(name).lexically_normal();
    fs::create_directories(target.parent_path(), ec);
    if (!ec)
      fs::copy_file(from / name, target, fs::copy_options::overwrite_existing, ec);
    if (ec)
      return base::Status::Failure(key + ": " + (from / name).string() + ": " + ec.message());
  }
  fs::create_directory(dir / "C", ec);
  if (!ec && description.driveC) {
    fs::copy(from / *description.driveC, dir / "C",
             fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
  }
  if (ec)
    return base::Status::Failure((dir / "C").string() + ": " + ec.message());
  if (!base::WriteFileAtomically(dir / BoardLock::kLockFile, {}, error) ||
      !WriteCmosState(dir, InitialCmos(description), error))
    return base::Status::Failure(error);
  return {};
}

// A new, empty folder in `parent` for building the instance `name` in:
// ".<name>.new-<pid>-<random>", made exclusively.
base::Result<fs::path> MakeStagingFolder(const fs::path& parent, const fs::path& name) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".new-%ld-%08x", static_cast<long>(getpid()),
                  static_cast<unsigned>(random()));
    const fs::path folder = parent / std::string(".").append(name.string()).append(suffix);
    if (mkdir(folder.c_str(), 0777) == 0)
      return folder;
    if (errno != EEXIST)
      return base::Result<fs::path>::Failure(folder.string() + ": " + std::strerror(errno));
  }
  return base::Result<fs::path>::Failure(parent.string() +
                                         ": no free name for building the instance in");
}

}  // namespace

base::Status CreateBoardInstance(const fs::path& dir, const fs::path& boardFile) {
  std::error_code ec;
  const bool existed = fs::exists(dir, ec);
  if (existed && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec)))
    return base::Status::Failure(dir.string() + ": exists and is not an empty folder");
  std::string text;
  const base::BoundedRead read =
      base::ReadBoundedFile(boardFile, description::kBoardFileLimit, text, base::LinkRule::kFollow);
  if (!read.ok())
    return base::Status::Failure(read.error);
  // Building the board checks the description and every file it names.
  if (const auto built = VirtualBoard::FromToml(text, boardFile.parent_path()); !built)
    return base::Status::Failure(boardFile.string() + ": " + built.error());
  std::string error;
  const auto description = description::ParseBoardDescription(text, error);
  if (!description)
    return base::Status::Failure(error);
  // The instance is made whole in a folder of its own beside its place and then moved in by one
  // rename, so that a run killed part-way leaves no partial instance at `dir`.
  fs::path target = dir;
  if (target.filename().empty())
    target = target.parent_path();  // "board/"
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::create_directories(parent, ec);
  if (ec)
    return base::Status::Failure(parent.string() + ": " + ec.message());
  const base::Result<fs::path> staging = MakeStagingFolder(parent, target.filename());
  if (!staging)
    return base::Status::Failure(staging.error());
  base::Status made = Fill(*staging, boardFile, text, *description);
  if (made && std::rename(staging->c_str(), target.c_str()) != 0) {
    made = base::Status::Failure(errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR
                                     ? dir.string() + ": exists and is not an empty folder"
                                     : dir.string() + ": " + std::strerror(errno));
  }
  if (!made) {
    fs::remove_all(*staging, ec);
    return made;
  }
  if (!base::SyncDirectory(parent, error))
    return base::Status::Failure(error);
  return {};
}

}  // namespace trevlo::board::instance
