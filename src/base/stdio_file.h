#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/dos.h"

namespace trevlo::base {

// A DOS file over a C stream on the host's file system: the drive of the virtual board and of
// a real one, and the workstation commands that read and write packages and reports. The stream
// is unbuffered: each Read and Write is one read or write of the host's, whatever its size.
class StdioFile final : public platform::DosFile {
 public:
  // fopen of `path` with `mode` ("rb", "wb", ...); nullptr when it fails.
  static std::unique_ptr<StdioFile> Open(const std::filesystem::path& path, std::string_view mode);
  // Opens `path` for reading ("rb") only when it is a regular file: a FIFO, a device or a
  // folder is refused (`notRegular` set) without waiting on it. The check is made on the
  // file opened, so the name cannot change in between. nullptr, errno set, when the open
  // itself fails.
  // A stream over the open descriptor `fd` (taken over, closed on failure) in `mode`.
  static std::unique_ptr<StdioFile> FromDescriptor(int fd, std::string_view mode);
  static std::unique_ptr<StdioFile> OpenRegular(const std::filesystem::path& path,
                                                bool& notRegular);

  ~StdioFile() override;
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  std::size_t Write(std::span<const std::uint8_t> bytes) override;
  bool Seek(std::int64_t offset, platform::SeekOrigin origin) override;
  std::int64_t Tell() override;
  // Flushes the stream and the file (fsync).
  bool Commit() override;
  bool Close() override;

  // The descriptor beneath the stream.
  int Descriptor() const { return file_ == nullptr ? -1 : fileno(file_); }

 private:
  explicit StdioFile(std::FILE* file) : file_(file) {}
  // The file of an open stream, made unbuffered; nullptr (the stream closed) when it cannot be.
  static std::unique_ptr<StdioFile> Adopt(std::FILE* file);
  std::FILE* file_;
};

}  // namespace trevlo::base
