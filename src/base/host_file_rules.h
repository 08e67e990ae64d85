#pragma once

#include <filesystem>
#include <memory>

#include "platform/dos.h"

// DOS's rules for files, kept on a host file system where a DOS drive is a folder: a file
// without any write permission bit is read-only (as a FAT file with the read-only attribute
// shows on Linux), "create new file" never takes a name that is in use, and a rename never
// replaces what has the new name. The checks are made on the mode bits themselves: as root,
// the host would let a read-only file be opened for writing.
namespace trevlo::base {

// True for an existing file (followed through links) that no one may write to.
bool IsReadOnlyHostFile(const std::filesystem::path& path);

// Creates `path` and opens it for writing, only when nothing has that name yet: no file, no
// folder and no link, not even a link to nowhere. nullptr otherwise, or when it cannot be
// created.
std::unique_ptr<platform::DosFile> CreateNewHostFile(const std::filesystem::path& path);

// Renames `from` to `to` only when `to` is free, in one step where the file system offers it
// (so no file that appears at `to` meanwhile is replaced). False when `to` is taken or the
// rename fails.
bool RenameToFreeHostName(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace trevlo::base
