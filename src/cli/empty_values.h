#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

// Every program's options: an empty value (what a script's unset variable gives) is an
// error, never a way to the option's default. cli::Parse applies these rules; a program that
// parses on its own calls them too.
namespace trevlo::cli {

// True for a value of nothing but spaces and tabs, or none at all.
inline bool IsBlank(std::string_view value) {
  return value.find_first_not_of(" \t") == std::string_view::npos;
}

// What an empty value is told.
inline std::string EmptyValueText() {
  return "an empty value is no value; leave the option out for its default";
}

// Adds the refusal of an empty or blank value to every option of `app` and its subcommands
// that takes one value (the pass-through lists of arguments aside).
inline void RefuseEmptyValues(CLI::App& app) {
  for (CLI::Option* option : app.get_options([](CLI::Option* o) {
         return o->get_items_expected_min() > 0 && o->get_items_expected_max() == 1;
       })) {
    option->check(CLI::Validator(
        [](std::string& value) { return IsBlank(value) ? EmptyValueText() : std::string(); }, "",
        "non-empty"));
  }
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
    RefuseEmptyValues(*sub);
}

// `--name=` with nothing behind the "=" (before a "--" that ends the options) takes the next
// argument as its value in the parser: refused here first, as an empty value.
inline void RefuseEmptyAssignments(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--")
      return;
    if (arg.size() > 3 && arg.starts_with("--") && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1)
      throw CLI::ValidationError(arg.substr(0, arg.size() - 1), EmptyValueText());
  }
}

inline void RefuseEmptyAssignments(int argc, const char* const* argv) {
  RefuseEmptyAssignments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

}  // namespace trevlo::cli
