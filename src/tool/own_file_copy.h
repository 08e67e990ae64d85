#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace trevlo::tool {

enum class CopyResult {
  kCopied,
  kNoBuffer,      // the copy buffer could not be had
  kCannotCreate,  // the temporary file could not be created, or the target is read-only
  kCannotRead,    // the own file could not be read in whole
  kCannotWrite,   // a chunk or the final flush could not be written in whole
  kCannotPlace,   // the copy could not be renamed to its name; the target is as it was
  kOldFileKept,   // as kCannotPlace, but the file that was at the target is now elsewhere
};

struct CopyOutcome {
  CopyResult result = CopyResult::kCopied;
  // kOldFileKept: the path from the root under which the target's earlier file now lies.
  std::string oldFileKeptAs;
};

// The one buffer the copy moves the file through, whatever the file's size.
inline constexpr std::uint32_t kCopyBufferSize = 0x8000;
// The copy is written under a free name in the root of the current drive, \TRVLnnnn.$$$,
// and renamed into place once it is whole; an earlier file at the target steps aside to a
// free \TRVLnnnn.OLD while it is replaced. The names tried, nnnn from 0000 up:
inline constexpr int kFreeNameTries = 100;

// Copies the first `length` bytes of the own file, from its start, to `target` on the
// current drive, chunk by chunk through one buffer of kCopyBufferSize bytes, and closes the
// own file and the copy. At every moment `target` holds either the file that was there or
// the whole copy:
//  - the copy is written to a file created new under a free name (never through a name or
//    a link that was already there), which is removed on every failure;
//  - a read-only file at `target` is not replaced (kCannotCreate, as DOS refuses to open it
//    for writing);
//  - an earlier file at `target` is moved to a free name, the copy moved in and the earlier
//    file removed; when the copy cannot be moved in, the earlier file is moved back
//    (kCannotPlace), and when even that fails it stays where it was moved (kOldFileKept).
CopyOutcome CopyOwnFile(platform::Dos& dos, std::unique_ptr<platform::DosFile> own,
                        std::uint32_t length, std::string_view target);

// What CopyOwnFile would refuse at `target` before writing anything, found without writing
// (a dry run's copy): kCannotCreate for a read-only file there; kCopied when nothing stands
// in the way that can be seen without creating a file.
CopyResult PredictCopyRefusal(platform::Dos& dos, std::string_view target);

// True when two paths from the root of the same drive (no drive letter, beginning with "\"
// or "/") name the same file as DOS resolves them: "." and empty names dropped, ".."
// taking back one name (at the root it stays there), letter case aside.
bool SameRootPath(std::string_view a, std::string_view b);

}  // namespace trevlo::tool
