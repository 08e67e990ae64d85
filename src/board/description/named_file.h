#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace trevlo::board::description {

// A board file names its data files and folders (memory images, PCI dumps, record sources,
// AML, drive C) relative to its own folder, and everything it names must lie in that folder
// or below it: an absolute name, one that climbs out with "..", and one whose resolution
// passes through a link leading out are all refused. Every loader finds what it names
// through these functions.

// The most a data file read whole (a PCI dump, a record source, an AML file) may hold.
inline constexpr std::uint64_t kDataFileLimit = std::uint64_t{256} << 20;

// The most a board file itself may hold: its text, the hexadecimal bytes of its variables
// (a store holds at most 16 MiB) among it.
inline constexpr std::uint64_t kBoardFileLimit = std::uint64_t{64} << 20;

// A relative name that stays in its folder ("fseg.bin", "dumps/a.txt", not "../x").
bool StaysInFolder(const std::string& name);

// A regular file a board file names, open for reading.
class NamedFile {
 public:
  NamedFile(int fd, std::filesystem::path path, std::uint64_t size)
      : fd_(fd), path_(std::move(path)), size_(size) {}
  ~NamedFile();
  NamedFile(NamedFile&& other) noexcept;
  NamedFile& operator=(NamedFile&&) = delete;
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;

  int fd() const { return fd_; }
  // The file as messages show it: the board file's folder, then the name.
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::filesystem::path path_;
  std::uint64_t size_;
};

// Opens `name`, found beneath `baseDir`. Throws DescriptionError beginning with `key` when
// the name leaves the folder, there is no such file, or it is not a regular file (a FIFO
// or a device is refused without waiting on it).
NamedFile OpenNamedFile(const std::filesystem::path& baseDir, const std::string& name,
                        const std::string& key);

// The whole of such a file, which must hold at most `limit` bytes.
std::string ReadNamedFile(const std::filesystem::path& baseDir, const std::string& name,
                          const std::string& key, std::uint64_t limit);

// The folder `name` names beneath `baseDir`, checked the same way.
std::filesystem::path NamedFolder(const std::filesystem::path& baseDir, const std::string& name,
                                  const std::string& key);

}  // namespace trevlo::board::description
