/*
 * Folds ASCII case and resolves DOS paths purely as text, using the vector of names as a stack of
 * folders.
 */
#include "base/dos_path.h"

#include <algorithm>

namespace trevlo::base {

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool WalkDosPath(std::string_view path, std::vector<std::string>& names,
                 bool (*valid)(std::string_view name)) {
  while (!path.empty()) {
    const auto end = std::find_if(path.begin(), path.end(), IsDosSeparator);
    const std::string_view name = path.substr(0, static_cast<std::size_t>(end - path.begin()));
    // The separator goes with its name, so a doubled one yields an empty name next, which is
    // skipped.
    path.remove_prefix(end == path.end() ? path.size() : name.size() + 1);
    if (name.empty() || name == ".")
      continue;
    // `valid` is asked about ".." too; a refusal leaves the names pushed so far.
    if (valid != nullptr && !valid(name))
      return false;
    if (name == "..") {
      if (!names.empty())
        names.pop_back();
      continue;
    }
    names.emplace_back(name);
  }
  return true;
}

}  // namespace trevlo::base
