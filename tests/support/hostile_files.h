#pragma once

// The things a hostile user (or a script gone wrong) can put where a program reads or writes
// a file, made the same way for every table of cases that goes through them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trevlo::test_support {

enum class HostileKind {
  kRegular,   // a regular file with the given contents
  kMissing,   // nothing
  kFifo,      // a FIFO no one writes or reads
  kDevice,    // a character device (the null device's numbers; a link to /dev/null where
              // device nodes cannot be made)
  kFolder,    // an empty folder
  kLinkIn,    // a symbolic link to a regular file beside it holding the contents
  kLinkOut,   // a symbolic link to a regular file holding the contents in another folder
  kDangling,  // a symbolic link to a name in another folder that nothing has
  kHardLink,  // a second name of a regular file in another folder holding the contents
  kSparse,    // a regular file of 6 GiB that holds no data (a hole)
};

// Every kind, for tables that go through all of them.
const std::vector<HostileKind>& AllHostileKinds();
std::string_view HostileKindName(HostileKind kind);

// What Plant made besides `path`: the file a link or hard link leads to (its contents are
// the canary that nothing may change), and the place a dangling link names.
struct PlantedFile {
  std::filesystem::path target;
};

// Makes `kind` at `path` (whose folder exists; nothing there yet), with `contents` for the
// kinds that hold some. Files another folder holds go into `elsewhere`.
PlantedFile Plant(HostileKind kind, const std::filesystem::path& path, std::string_view contents,
                  const std::filesystem::path& elsewhere);

}  // namespace trevlo::test_support
