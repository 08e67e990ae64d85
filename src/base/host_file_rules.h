#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

// DOS's rules for files, kept on a host file system where a DOS drive is a folder. Both drives
// (the virtual board's drive C and the Linux backend's) resolve names and open, create,
// rename and remove files by these functions alone, so that the two cannot drift apart:
//  - a name is a DOS name: no control character and none of " * : < > ? | (DOS refuses
//    them), matched without regard to ASCII case (a new one is made as the drive makes it:
//    upper case on the board, as written on the host's file system);
//  - no path leaves the drive: ".." stops at the root, and a symbolic link is followed only
//    to something that exists inside the root (one leading out, or to nothing, names no
//    file, so nothing is ever created through it);
//  - only a regular file is opened, created, renamed or removed: a folder, a FIFO or a device
//    never (checked on the open descriptor, opened without waiting);
//  - a file without any write permission bit is read-only (as a FAT file with the read-only
//    attribute shows on Linux): opened for reading only, never removed; the checks are made
//    on the mode bits themselves, as root the host would let it be written;
//  - a file with other names (hard links, which may lie outside the drive) is never written
//    in place;
//  - "create new file" never takes a name that is in use, and a rename never replaces what
//    has the new name.
namespace trevlo::base {

// A name DOS accepts for a file or folder.
bool IsDosName(std::string_view name);

// The host path that `names` (a DOS path's names from the root, "." and ".." worked out)
// give beneath the drive's `root` (canonical). With `allowNew` the last name need not exist
// (it is then taken as written, or upper case with `upperCaseNew`, as FAT makes short names
// where the host's file system would keep the case). nullopt for no names (the root is no
// file), a name DOS refuses, a missing folder or file, or a link that leads out of the root
// or to nothing.
std::optional<std::filesystem::path> ResolveOnDrive(const std::filesystem::path& root,
                                                    const std::vector<std::string>& names,
                                                    bool allowNew, bool upperCaseNew = false);

// True for an existing file (followed through links) that no one may write to.
bool IsReadOnlyHostFile(const std::filesystem::path& path);

// Opens the file at `path` in a C stream mode: "rb"; "r+b" or "rb+" (an existing file,
// written in place); "wb" or "w+b" (created or emptied in place); "ab" or "a+b" (created or
// appended to). By the rules above; nullptr when refused.
std::unique_ptr<platform::DosFile> OpenHostFile(const std::filesystem::path& path,
                                                std::string_view mode);

// Creates `path` and opens it for writing, only when nothing has that name yet: no file, no
// folder and no link, not even a link to nowhere. nullptr otherwise, or when it cannot be
// created.
std::unique_ptr<platform::DosFile> CreateNewHostFile(const std::filesystem::path& path);

// Renames the regular file `from` to `to` only when `to` is free, in one step where the file
// system offers it (so no file that appears at `to` meanwhile is replaced). False when `from`
// is no regular file (a folder is never moved), `to` is taken, or the rename fails.
bool RenameToFreeHostName(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the regular, writable file at `path`; false for anything else.
bool RemoveHostFile(const std::filesystem::path& path);

// The names from the root that the DOS path `dosPath` gives on drive `letter` whose current
// directory is `current`: an optional drive letter and colon, "\" or "/" between names,
// absolute or relative, "." and ".." worked out (never above the root). nullopt for another
// drive, an empty path or a name DOS refuses.
std::optional<std::vector<std::string>> DosPathNames(std::string_view dosPath, char letter,
                                                     const std::vector<std::string>& current);

// What has the name that `names` give beneath the drive's `root` (canonical), by the rules
// above: kOther for a name that is taken by something the drive cannot move, replace or
// write (a symbolic link, even one that stays on the drive, a FIFO, a device) or that lies in
// no folder of the drive.
platform::DosEntry ExamineOnDrive(const std::filesystem::path& root,
                                  const std::vector<std::string>& names);

// The bytes a new file may still take in the file system of `folder`.
std::optional<std::uint64_t> FreeHostSpace(const std::filesystem::path& folder);

// Flushes the entries of the folder that holds `path` to the disk.
bool FlushHostFolder(const std::filesystem::path& path);

}  // namespace trevlo::base
