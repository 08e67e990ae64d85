#include "tool/copy_decision.h"

#include <algorithm>
#include <string_view>

#include "base/dos_path.h"

namespace trevlo::tool {

CopyDecision DecideCopy(const base::DynString& programPath) {
  std::string_view path = programPath.View();
  if (const std::size_t colon = path.find(':'); colon != std::string_view::npos)
    path.remove_prefix(colon + 1);
  if (!path.empty() && base::IsDosSeparator(path.front()))
    path.remove_prefix(1);
  // A ":" left behind the drive prefix ("C:C:TOOL.EXE", which the drive opens as C:TOOL.EXE)
  // would put a drive into the request: the copy is named instead.
  const bool copy = std::ranges::any_of(
      path, [](char c) { return base::IsDosSeparator(c) || c == '~' || c == ':'; });
  return CopyDecision{base::DynString(path), copy};
}

}  // namespace trevlo::tool
