#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/dos.h"

namespace trevlo::tool {

enum class CopyResult {
  kCopied,
  kNoBuffer,      // the copy buffer could not be had
  kCannotCreate,  // the temporary file could not be created
  kCannotRead,    // the own file could not be read in whole
  kCannotWrite,   // a chunk or the final flush could not be written in whole
  kCannotPlace,   // the copy could not be renamed to its name
};

// The one buffer the copy moves the file through, whatever the file's size.
inline constexpr std::uint32_t kCopyBufferSize = 0x8000;
// The copy is written here first, in the root of the current drive, and renamed into place
// once it is whole.
inline constexpr std::string_view kCopyTemporaryPath = "\\TRVLCOPY.$$$";

// Copies the first `length` bytes of the own file, from its start, to `target` on the
// current drive, chunk by chunk through one buffer of kCopyBufferSize bytes, and closes the
// own file and the copy. A file already at `target` is replaced, but only by a whole copy: on
// any failure the temporary file is removed and `target` is left as it was (or, when only
// the rename failed, removed).
CopyResult CopyOwnFile(platform::Dos& dos, std::unique_ptr<platform::DosFile> own,
                       std::uint32_t length, std::string_view target);

// True when two paths from the root of the same drive (no drive letter, beginning with "\"
// or "/") name the same file as DOS resolves them: "." and empty names dropped, ".."
// taking back one name (at the root it stays there), letter case aside.
bool SameRootPath(std::string_view a, std::string_view b);

}  // namespace trevlo::tool
