#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/stdio_file.h"

namespace trevlo::pack {

// An output written under a temporary name beside its final one and renamed into place only
// when it is complete, so that a failed run never leaves a partial file under the final name.
class OutputFile {
 public:
  explicit OutputFile(std::filesystem::path path);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file; false with the reason in `error`.
  bool Open(std::string& error);
  // Appends bytes; a failed write makes Close fail.
  void Write(std::span<const std::uint8_t> bytes);
  // Flushes and closes the temporary file; false when any write failed.
  bool Close(std::string& error);
  const std::filesystem::path& temporaryPath() const { return temporary_; }
  // Renames the closed temporary file to the final name.
  bool Commit(std::string& error);

 private:
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  std::unique_ptr<base::StdioFile> file_;
  bool writeFailed_ = false;
  bool committed_ = false;
};

}  // namespace trevlo::pack
