#pragma once

#include "base/dyn_string.h"

namespace trevlo::tool {

// Whether the executable must be copied to the root of the current drive, so that the flash
// request always names a file in a root directory, and the rest of its path.
struct CopyDecision {
  // The program path behind its first "\" (the whole path when it holds none).
  base::DynString rest;
  // Set when that rest still holds a "\" (the executable lies in a subdirectory) or a "~"
  // (a generated short name, which the firmware may not find again).
  bool copy = false;
};

//   C:\TOOL.EXE       rest TOOL.EXE       no copy
//   C:\UTIL\TOOL.EXE  rest UTIL\TOOL.EXE  copy
//   C:\TOOLNA~1.EXE   rest TOOLNA~1.EXE   copy
//   TOOL.EXE          rest TOOL.EXE       no copy
CopyDecision DecideCopy(const base::DynString& programPath);

}  // namespace trevlo::tool
