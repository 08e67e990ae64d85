#pragma once

#include <string>

#include "hw/hardware_access.h"
#include "platform/platform.h"
#include "stage_command.h"

namespace trevlo::varnholt {

struct RunOptions {
  // A file (on the current drive) that also receives everything shown; appended to.
  std::string logFile;
  // Start a new log instead of going on with the stored one.
  bool newLog = false;
  // A file (on the current drive) that also receives the report as an HTML page, wherever
  // the text report is written; empty: none.
  std::string htmlFile;
};

// Exit statuses.
constexpr int kStatusDone = 0;
constexpr int kStatusRefused = 1;      // the step was refused or could not be kept
constexpr int kStatusFailVerdict = 2;  // Exit Passing gave the verdict FAIL

// Runs one stage-check step on the platform: the identity header, the log from its firmware
// variable (a new one on the first run), the step with its message, the log stored back, and
// for Report and Exit Passing the report file. Everything shown goes through a console tee
// stream. The exit status.
//
// When the log file (RunOptions::logFile) cannot be written whole, the run says so and ends
// with kStatusRefused unless it already ended with another failure.
int RunStageCheck(platform::Platform& platform, hw::HardwareAccess& hardware,
                  const StageCommand& command, const RunOptions& options);

// For a run that ends before its step (words that make no command, a board or machine that
// cannot be reached): appends the reason ("varnholt: " and the reason), after the usage text
// when `usage`, to the log file on the current drive, as a run appends what it shows. False
// when the file cannot be opened or written.
bool AppendRefusalToLog(platform::Dos& dos, const std::string& logFile, const std::string& reason,
                        bool usage);

}  // namespace trevlo::varnholt
