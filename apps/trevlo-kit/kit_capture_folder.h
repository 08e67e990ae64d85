#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "toolkit/capture/capture_files.h"

namespace trevlo::kit {

// Writes `files` as the new folder `path`, whole or not at all: the files go into a
// temporary folder beside it, each created exclusively and never through a link, flushed to
// disk, and the folder is renamed to `path` only when every file is whole; a name that
// already exists (a folder, a file or a link) is refused and left alone. On any failure
// nothing of it is left behind. Fails with the reason.
base::Status WriteNewFolder(const std::string& path,
                            const std::vector<toolkit::capture::CaptureFile>& files);

}  // namespace trevlo::kit
