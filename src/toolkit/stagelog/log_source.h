#pragma once

#include <string>

namespace trevlo::toolkit::stagelog {

// Where a stage log came from, as the report page names it at its top: the board's identity
// as the stage check's console header shows it (model name, firmware version and date), or,
// for a log read from a saved file, which keeps no record of its board, that file.
struct LogSource {
  std::string modelName;
  std::string versionText;
  std::string dateText;
  // The saved log's file; empty for a log read from its board.
  std::string file;
};

}  // namespace trevlo::toolkit::stagelog
