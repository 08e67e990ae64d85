#pragma once

#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>

#include "base/shown_text.h"

namespace trevlo::pack {

// `text` as it may be written to `stream`: by the terminal rule when the stream is this
// program's standard error and that is a terminal (a file name the user gave holds any
// bytes), else as it is.
inline std::string ShownOn(const std::ostream& stream, std::string_view text) {
  return base::Shown(text, &stream == &std::cerr && isatty(STDERR_FILENO) == 1);
}

}  // namespace trevlo::pack
