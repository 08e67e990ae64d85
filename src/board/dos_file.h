#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/dos.h"

namespace trevlo::board {

// A DOS file on drive C, kept as a host C stream in binary mode.
class DosHostFile : public platform::DosFile {
 public:
  // mode: "rb", "wb", "ab" or "r+b"; nullptr when the host cannot open it.
  static std::unique_ptr<DosHostFile> Open(const std::filesystem::path& path, const char* mode);
  ~DosHostFile() override;

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  std::size_t Write(std::span<const std::uint8_t> bytes) override;
  bool Seek(std::int64_t offset, platform::SeekOrigin origin) override;
  std::int64_t Tell() override;
  bool Close() override;

 private:
  explicit DosHostFile(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

}  // namespace trevlo::board
