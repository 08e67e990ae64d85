#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  kNoFreeName,    // every temporary name \TRVL0000.$$$ to \TRVL0099.$$$ is taken
  kNoOldName,     // a file is at the target and every \TRVL0000.OLD to \TRVL0099.OLD is taken
  kNotAFile,      // a folder, or something that is no file, has the target's name
  kNoSpace,       // the drive has less room than the copy needs (`needed`, `free`)
  kNotDurable,    // the copy is in place but the drive could not put its folder on the disk
};

struct CopyOutcome {
  CopyResult result = CopyResult::kCopied;
  // kOldFileKept, kNotDurable: the path from the root under which the target's earlier file
  // now lies (empty when there was none).
  std::string oldFileKeptAs;
  // kNoSpace: the bytes the copy needs and the bytes the drive has free.
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
  // The partial copies of this program that earlier runs left and this one removed (a dry
  // run: would remove), \TRVLnnnn.$$$ each.
  std::vector<std::string> leftoversRemoved;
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
//  - before anything is written, what stands in the way is found: a read-only file at the
//    target (kCannotCreate, as DOS refuses to open it for writing), a folder or anything but
//    a file there (kNotAFile), too little room on the drive (kNoSpace), every temporary
//    name taken (kNoFreeName) or, with a file at the target, every .OLD name (kNoOldName);
//  - a \TRVLnnnn.$$$ that is provably a partial copy this program left (shorter than
//    `length` and, byte for byte, the beginning of the own file) is removed, as a run cut off
//    in the middle leaves one; anything else under such a name stays;
//  - the copy is written to a file created new under a free name (never through a name or
//    a link that was already there), which is removed on every failure;
//  - the copy is committed to the disk before it is moved in, and the root folder after it
//    moved in (kNotDurable when that fails), so that a request stored after this returns
//    never names a file a power cut could leave partial;
//  - an earlier file at `target` is moved to a free name, the copy moved in and the earlier
//    file removed; when the copy cannot be moved in, the earlier file is moved back
//    (kCannotPlace), and when even that fails it stays where it was moved (kOldFileKept).
CopyOutcome CopyOwnFile(platform::Dos& dos, std::unique_ptr<platform::DosFile> own,
                        std::uint32_t length, std::string_view target);

// What CopyOwnFile would meet at `target`, found without writing anything (a dry run's
// copy): every refusal of the first step above, and in `leftoversRemoved` the partial
// copies it would remove. kCopied when nothing stands in the way; whether the drive takes
// every byte shows only in the real run.
CopyOutcome PredictCopy(platform::Dos& dos, platform::DosFile& own, std::uint32_t length,
                        std::string_view target);

// True when two paths from the root of the same drive (no drive letter, beginning with "\"
// or "/") name the same file as DOS resolves them: "." and empty names dropped, ".."
// taking back one name (at the root it stays there), letter case aside.
bool SameRootPath(std::string_view a, std::string_view b);

}  // namespace trevlo::tool
