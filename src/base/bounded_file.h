#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/unique_fd.h"

// Every file a program reads, a state file it keeps or an input a user names, is read by one
// rule, so that no file can make it wait or fill its memory:
//  - it is opened with O_NONBLOCK (a FIFO never waits for a writer) and checked on the open
//    descriptor (fstat), so the name cannot change in between: anything but a regular file
//    (a FIFO, a device, a folder, a socket) is refused at once;
//  - its size is checked before anything is read, and no more than the largest size it may
//    have plus one byte is ever read, so a file that grows meanwhile is refused as well;
//  - the files a program keeps itself are never reached through a symbolic link.
namespace trevlo::base {

enum class LinkRule {
  kRefuse,  // a symbolic link at the name is refused, even one to a regular file
  kFollow,  // a link is followed, as for a file the user names on the command line
};

enum class ReadStatus {
  kRead,
  kMissing,   // nothing has the name (a link to nowhere counts as missing only with kFollow)
  kTooLarge,  // a regular file larger than the limit: `size` says how large
  kRefused,   // not a regular file, a link (kRefuse), or the open or read failed
};

struct BoundedRead {
  ReadStatus status = ReadStatus::kRefused;
  std::uint64_t size = 0;  // the file's size, for kRead and kTooLarge
  std::string error;       // "PATH: why", for everything but kRead
  bool ok() const { return status == ReadStatus::kRead; }
};

// Opens `path` for reading when it is a regular file; an invalid descriptor otherwise, with
// `result` saying why (`result.size` is the file's size when it opens).
UniqueFd OpenRegularFile(const std::filesystem::path& path, LinkRule links, BoundedRead& result);

// The whole file at `path` when it is a regular file of at most `maxSize` bytes.
BoundedRead ReadBoundedFile(const std::filesystem::path& path, std::uint64_t maxSize,
                            std::string& bytes, LinkRule links);
BoundedRead ReadBoundedFile(const std::filesystem::path& path, std::uint64_t maxSize,
                            std::vector<std::uint8_t>& bytes, LinkRule links);

}  // namespace trevlo::base
