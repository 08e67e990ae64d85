#include "tool/copy_decision.h"

namespace trevlo::tool {

CopyDecision DecideCopy(const base::DynString& programPath) {
  CopyDecision decision{programPath, false};
  const base::DynString backslash("\\");
  if (decision.rest.Find(backslash) != 0) {
    decision.rest.After(backslash);
    decision.copy = decision.rest.Find(backslash) != 0 || decision.rest.Find("~") != 0;
  }
  return decision;
}

}  // namespace trevlo::tool
