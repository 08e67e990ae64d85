#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace trevlo::board::instance {

// Makes a board instance directory from a board file: `dir` (new, or an empty folder)
// gets a copy of the file as board.toml, copies of the memory images and PCI dumps it
// names (which must lie in the board file's folder or below it, and keep their relative
// names), drive C's root C/ (filled with a copy of [dos] drive_c's folder when the file
// names one) and the state files of a board that has never run. The description is
// checked by building the board first; on any failure nothing is left behind and the
// failure says why.
base::Status CreateBoardInstance(const std::filesystem::path& dir,
                                 const std::filesystem::path& boardFile);

}  // namespace trevlo::board::instance
