#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/atomic_file.h"
#include "base/stdio_file.h"

namespace trevlo::pack {

// The package or image OUT, written by the output-file rule every program follows
// (base/output_file.h): an OUT that exists and is not a regular file (a link, a FIFO, a
// device, a folder) is refused; the bytes go to a temporary beside it, created new and
// exclusively (never through a link planted at its name), which is renamed over OUT only
// when it is complete, so that a failed run never leaves a partial file under the final name.
class OutputFile {
 public:
  explicit OutputFile(std::filesystem::path path) : path_(std::move(path)) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file; false with the reason in `error`.
  bool Open(std::string& error);
  // Appends bytes; a failed write makes Close fail.
  void Write(std::span<const std::uint8_t> bytes);
  // Writes bytes over some written before, from `offset`; the end stays where it is.
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // The temporary opened anew for reading, through its descriptor rather than its name;
  // nullptr, with the reason, when it cannot be.
  std::unique_ptr<base::StdioFile> OpenForReading(std::string& error) const;
  // Ends the writing; false when any write failed.
  bool Close(std::string& error);
  const std::filesystem::path& temporaryPath() const { return out_.temporaryPath(); }
  // Flushes the temporary, renames it over OUT and flushes the folder.
  bool Commit(std::string& error);

 private:
  std::filesystem::path path_;
  base::AtomicFileWriter out_;
  std::string writeError_;
};

}  // namespace trevlo::pack
