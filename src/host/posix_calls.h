#pragma once

// The pieces of the kernel's calls that every system of the host backend makes alike.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/system.h"

namespace trevlo::host {

// `value` when the call succeeded, else the negated errno it left.
long CallResult(long value);

// What mmap gives back when it fails.
inline void* const kMapFailed = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));

// The kind of file `path` names, following links; kMissing when it cannot be looked at.
FileType TypeOfPath(const std::string& path);

// Reads `fd` onto `contents` (cleared first) to its end or until it holds `limit` bytes,
// never asking for more than is left: a file such as a PCI function's config has the
// kernel read the device for every byte. Gives 0 or the negated errno of a failed read.
int ReadUpTo(int fd, std::string& contents, std::size_t limit);

}  // namespace trevlo::host
