#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/atomic_file.h"

namespace trevlo::board::fw {

// A flashed image as the instance directory's firmware.bin keeps it: how long it is, and the
// part of it the firmware area shows (its last `mappedSize` bytes, or all of a shorter image).
// Only that part is ever read, so a board opens at the same cost whatever its image's size.
struct ImageState {
  std::uint64_t size = 0;
  std::vector<std::uint8_t> mapped;
};

// firmware.bin of `dir`; nullopt when the board has never been flashed. Throws BoardFault when
// the file is unreadable, not a plain file, or its size is not 1 byte to `maxSize`.
std::optional<ImageState> ReadImageState(const std::filesystem::path& dir, std::uint64_t maxSize,
                                         std::size_t mappedSize);

}  // namespace trevlo::board::fw

namespace trevlo::board::fw {

// A new firmware.bin written piece by piece through an AtomicFileWriter: into a temporary file
// of its own beside it (created exclusively, never through a link), which Commit flushes to
// disk and renames over firmware.bin, the folder's flush owed. Destroyed without Commit, it
// removes the temporary file and firmware.bin stays as it was.
class ImageStateWriter {
 public:
  // nullptr, with the reason in `error`, when the temporary file cannot be made.
  static std::unique_ptr<ImageStateWriter> Create(const std::filesystem::path& dir,
                                                  std::string& error);
  ImageStateWriter(const ImageStateWriter&) = delete;
  ImageStateWriter& operator=(const ImageStateWriter&) = delete;

  // False, with the reason in `error`, once a write has failed; later writes do nothing.
  bool Write(std::span<const std::uint8_t> bytes, std::string& error);
  // False, with the reason, when the file cannot be flushed or renamed (it is removed then).
  // The folder's flush is owed to `folder`.
  bool Commit(std::string& error, base::FolderFlush& folder);

 private:
  explicit ImageStateWriter(base::AtomicFileWriter out) : out_(std::move(out)) {}

  base::AtomicFileWriter out_;
  std::string failure_;  // the first write's failure
};

}  // namespace trevlo::board::fw
