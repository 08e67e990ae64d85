#pragma once

#include "base/dyn_string.h"

namespace trevlo::tool {

// Whether the executable must be copied to the root of the current drive, so that the flash
// request always names a file in a root directory, and the rest of its path.
struct CopyDecision {
  // The program path without its drive prefix and without the one separator that begins a
  // path from the root. When no copy is made it is the name of a file in the root.
  base::DynString rest;
  // Set when that rest still holds a separator ("\" or "/": the executable lies in a
  // subdirectory, or is named relative to the current directory through one) or a "~" (a
  // generated short name, which the firmware may not find again) or a ":" (a second drive
  // prefix, which the request must not name).
  bool copy = false;
};

// The drive prefix is what stands up to the first ":", as when the own file is opened on the
// current drive; "/" separates names as "\" does.
//   C:\TOOL.EXE       rest TOOL.EXE       no copy
//   C:TOOL.EXE        rest TOOL.EXE       no copy
//   TOOL.EXE          rest TOOL.EXE       no copy
//   C:\UTIL\TOOL.EXE  rest UTIL\TOOL.EXE  copy
//   C:/UTIL/TOOL.EXE  rest UTIL/TOOL.EXE  copy
//   UTIL\TOOL.EXE     rest UTIL\TOOL.EXE  copy
//   C:\TOOLNA~1.EXE   rest TOOLNA~1.EXE   copy
CopyDecision DecideCopy(const base::DynString& programPath);

}  // namespace trevlo::tool
