#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace trevlo::varnholt {

// One stage-check step as the user types it: <action> <target> [Code=#], words in any case.
//
//   Enter Passing Code=n   start a passing that expects n stages (1 to 8)
//   Exit Passing           give the passing its verdict, PASS or FAIL
//   Enter Stage [Code=n]   start the next stage; n (1 to 8) runs stage n again, dropping it
//                          and the stages after it
//   Exit Stage [Code=r]    end the current stage: passed when r is 0 (or not given), failed
//                          otherwise (a test's exit status fits here)
//   Enter Patch [Code=n]   start the next patch of the current stage; n (1 to 8) runs patch
//                          n again
//   Add Event Code=c       log event code c (-32768 to 65535) in the current patch
//   Report [target]        write the report file; the target changes nothing
enum class Action { kEnter, kExit, kAdd, kReport };
enum class Target { kNone, kPassing, kStage, kPatch, kEvent };

struct StageCommand {
  Action action = Action::kReport;
  Target target = Target::kNone;
  std::optional<std::int32_t> code;
};

// The command the words make; fails with the reason when they make none.
base::Result<StageCommand> ParseStageCommand(const std::vector<std::string>& words);

// How Code=# reads for each command, for the program's help.
extern const char* const kCodeHelp;

}  // namespace trevlo::varnholt
