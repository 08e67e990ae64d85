#pragma once

// DOS paths as text: the separators and the walk from name to name that every DOS in the
// system (the board's, the host's) and the tool's copy make alike.

#include <string>
#include <string_view>
#include <vector>

namespace trevlo::base {

// '\' and '/' both separate the names of a DOS path.
constexpr bool IsDosSeparator(char c) {
  return c == '\\' || c == '/';
}

// `text` with a..z made A..Z and every other byte as it was.
std::string AsciiUpper(std::string_view text);

// Walks the names of `path` (a path without its drive) onto `names`, which holds the folder
// the walk starts from: empty names and "." stay where they are, ".." goes up one (never
// above the root), any other name goes down. False, the walk stopped, at the first name that
// `valid` (when given) refuses.
bool WalkDosPath(std::string_view path, std::vector<std::string>& names,
                 bool (*valid)(std::string_view name) = nullptr);

}  // namespace trevlo::base
