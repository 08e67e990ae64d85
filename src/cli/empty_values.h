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

// What an empty value for `option` is told: an argument or a required option has no default
// to fall back to.
inline std::string EmptyValueText(const CLI::Option& option) {
  if (!option.nonpositional() || option.get_required())
    return "an empty value is no value, and this one has no default";
  return EmptyValueText();
}

// Adds the refusal of an empty or blank value to every option of `app` and its subcommands
// that takes one value (the pass-through lists of arguments aside).
inline void RefuseEmptyValues(CLI::App& app) {
  for (CLI::Option* option : app.get_options([](CLI::Option* o) {
         return o->get_items_expected_min() > 0 && o->get_items_expected_max() == 1;
       })) {
    const std::string text = EmptyValueText(*option);
    option->check(
        CLI::Validator([text](std::string& value) { return IsBlank(value) ? text : std::string(); },
                       "", "non-empty"));
  }
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
    RefuseEmptyValues(*sub);
}

// The option of `app` or one of its subcommands that answers to `name`; nullptr for none.
inline const CLI::Option* FindOption(CLI::App& app, const std::string& name) {
  for (const CLI::Option* option : app.get_options()) {
    if (option->check_name(name))
      return option;
  }
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (const CLI::Option* option = FindOption(*sub, name))
      return option;
  }
  return nullptr;
}

// `--name=` with nothing behind the "=" (before a "--" that ends the options) would take the
// next argument as its value in the parser. For an option of `app` that takes a value it is
// split here into `--name` and an empty value, so that the option's own checks refuse it as
// they refuse `--name ''`, in the same words; any other is refused here as an empty value.
inline std::vector<std::string> SplitEmptyAssignments(CLI::App& app,
                                                      const std::vector<std::string>& args) {
  std::vector<std::string> split;
  bool options = true;
  for (const std::string& arg : args) {
    if (arg == "--")
      options = false;
    if (options && arg.size() > 3 && arg.starts_with("--") && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1) {
      const std::string name = arg.substr(0, arg.size() - 1);
      const CLI::Option* option = FindOption(app, name);
      if (option == nullptr || option->get_items_expected_min() == 0)
        throw CLI::ValidationError(name, EmptyValueText());
      split.push_back(name);
      split.emplace_back();
      continue;
    }
    split.push_back(arg);
  }
  return split;
}

// A command line (argv[0] first) with its empty assignments split as above.
class CommandLineWords {
 public:
  CommandLineWords(CLI::App& app, int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
      args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    words_.emplace_back(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    for (std::string& word : SplitEmptyAssignments(app, args))
      words_.push_back(std::move(word));
    for (const std::string& word : words_)
      pointers_.push_back(word.c_str());
  }
  CommandLineWords(const CommandLineWords&) = delete;
  CommandLineWords& operator=(const CommandLineWords&) = delete;
  int argc() const { return static_cast<int>(pointers_.size()); }
  const char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<const char*> pointers_;
};

}  // namespace trevlo::cli
