#include "cli/command_words.h"

#include <iostream>
#include <sstream>

namespace trevlo::cli {
namespace {

std::vector<const CLI::App*> Subcommands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App*) { return true; });
}

std::string Upper(std::string text) {
  for (char& c : text)
    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

std::string LongName(const CLI::Option& option) {
  const auto& names = option.get_lnames();
  if (!names.empty())
    return "--" + names.front();
  const auto& shorts = option.get_snames();
  return shorts.empty() ? std::string() : "-" + shorts.front();
}

// Whether `option` is `app`'s own --help or --version.
bool HelpOrVersion(const CLI::App& app, const CLI::Option* option) {
  return option == app.get_help_ptr() || option == app.get_version_ptr();
}

// What an option or argument wants: dir, file, a value list or text.
std::string Kind(const CLI::Option& option) {
  const std::string type = option.get_type_name();
  const std::size_t open = type.find('{');
  const std::size_t close = type.find('}', open);
  if (open != std::string::npos && close != std::string::npos)
    return type.substr(open + 1, close - open - 1);
  // A check that names its values as "8|16|32".
  const std::string checked =
      type.substr(type.rfind(':') == std::string::npos ? 0 : type.rfind(':') + 1);
  if (checked.find('|') != std::string::npos && checked.find(' ') == std::string::npos) {
    std::string values = checked;
    for (char& c : values)
      c = c == '|' ? ',' : c;
    return values;
  }
  const std::string name =
      Upper(option.get_positional() ? option.get_name(false, true) : LongName(option));
  if (type.find("DIR") != std::string::npos || name.find("DIR") != std::string::npos ||
      name == "OUT" || name == "--BOARD" || name == "--DRIVE-ROOT")
    return "dir";
  if (type.find("FILE") != std::string::npos || name.find("FILE") != std::string::npos ||
      name == "SOURCE" || name == "PACKAGE" || name == "BUFFER" || name == "REPORT" ||
      name == "RECORD" || name == "--TOOL" || name == "--IMAGE" || name == "--OUTPUT" ||
      name == "--TRACE" || name == "--LOG" || name == "--HTML" || name == "--SIGN" ||
      name == "--CERT" || name == "--VERIFY" || name == "--RECORD" || name == "--FROM")
    return "file";
  return "text";
}

bool TakesValue(const CLI::Option& option) {
  return option.get_type_size_max() > 0 && option.get_expected_max() > 0;
}

// The options that may be given at `app`'s level: its own, and those of each level above
// that lets its options follow a command.
std::vector<const CLI::Option*> Options(const CLI::App& app) {
  std::vector<const CLI::Option*> options;
  const CLI::App* level = &app;
  while (level != nullptr) {
    for (const CLI::Option* option : level->get_options()) {
      if (!option->nonpositional() || HelpOrVersion(*level, option))
        continue;
      options.push_back(option);
    }
    const CLI::App* parent = level->get_parent();
    if (parent == nullptr || !level->get_fallthrough())
      break;
    level = parent;
  }
  return options;
}

void WordsOf(const CLI::App& app, const std::string& path, const std::vector<ExtraWords>& extra,
             std::ostream& out) {
  out << path << '\t';
  bool first = true;
  for (const CLI::App* command : Subcommands(app)) {
    out << (first ? "" : " ") << command->get_name();
    first = false;
  }
  for (const ExtraWords& more : extra) {
    if (more.path != path)
      continue;
    for (const std::string& word : more.words) {
      out << (first ? "" : " ") << word;
      first = false;
    }
  }
  out << '\t';
  first = true;
  for (const CLI::Option* option : Options(app)) {
    out << (first ? "" : " ") << LongName(*option);
    if (TakesValue(*option))
      out << '=' << Kind(*option);
    first = false;
  }
  out << '\t';
  first = true;
  for (const CLI::Option* option : app.get_options()) {
    if (!option->get_positional())
      continue;
    out << (first ? "" : " ") << Kind(*option);
    first = false;
  }
  out << '\n';
  for (const CLI::App* command : Subcommands(app))
    WordsOf(*command, path.empty() ? command->get_name() : path + " " + command->get_name(), extra,
            out);
}

// groff: a backslash doubled, a leading dot or quote guarded, dashes as minus signs.
std::string Groff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out.front() == '.' || out.front() == '\''))
    out.insert(0, "\\&");
  return out;
}

std::string Synopsis(const CLI::App& app, std::string_view path) {
  std::string text(path);
  for (const CLI::Option* option : app.get_options()) {
    if (!option->nonpositional() || HelpOrVersion(app, option))
      continue;
    std::string part = LongName(*option);
    if (TakesValue(*option)) {
      const std::string kind = Kind(*option);
      part += " " + (kind.find(',') != std::string::npos ? kind : Upper(kind));
    }
    text += option->get_required() ? " " + part : " [" + part + "]";
  }
  for (const CLI::Option* option : app.get_options()) {
    if (!option->get_positional())
      continue;
    const std::string name = option->get_name(false, true);
    text += option->get_required() ? " " + name : " [" + name + "]";
    if (option->get_items_expected_max() > 1)
      text += "...";
  }
  return text;
}

void ManualOf(const CLI::App& app, const std::string& path, std::ostream& out) {
  const std::vector<const CLI::App*> commands = Subcommands(app);
  if (commands.empty() && !path.empty()) {
    out << ".SS \"" << Groff(Synopsis(app, path)) << "\"\n";
    out << Groff(app.get_description()) << "\n";
    for (const CLI::Option* option : app.get_options()) {
      if (HelpOrVersion(app, option))
        continue;
      out << ".TP\n.B "
          << Groff(option->get_positional() ? option->get_name(false, true) : LongName(*option));
      if (!option->get_positional() && TakesValue(*option))
        out << " " << Groff(Upper(Kind(*option)));
      out << "\n" << Groff(option->get_description()) << "\n";
    }
    return;
  }
  for (const CLI::App* command : commands)
    ManualOf(*command, path + " " + command->get_name(), out);
}

}  // namespace

std::string CommandWords(const CLI::App& app, const std::vector<ExtraWords>& extra) {
  std::ostringstream out;
  WordsOf(app, "", extra, out);
  return out.str();
}

std::string CommandManual(const CLI::App& app, std::string_view program) {
  std::ostringstream out;
  ManualOf(app, std::string(program), out);
  // Options that hold for every command and may also follow it.
  if (app.get_fallthrough() || !Subcommands(app).empty()) {
    out << ".PP\nThe program's own options (OPTIONS above)";
    out << (app.get_fallthrough() ? " may also follow the command" : " come before the command");
    out << ".\n";
  }
  return out.str();
}

void NameGlobalOptionsInLeafHelp(CLI::App& app) {
  if (!app.get_fallthrough())
    return;
  std::string names;
  for (const CLI::Option* option : app.get_options()) {
    if (!option->nonpositional() || HelpOrVersion(app, option))
      continue;
    names += (names.empty() ? "" : ", ") + LongName(*option);
    if (TakesValue(*option))
      names += " " + Upper(Kind(*option));
  }
  const std::string footer = "Also after the command: " + names;
  std::vector<CLI::App*> levels = app.get_subcommands([](CLI::App*) { return true; });
  while (!levels.empty()) {
    CLI::App* level = levels.back();
    levels.pop_back();
    level->footer(footer);
    for (CLI::App* sub : level->get_subcommands([](CLI::App*) { return true; }))
      levels.push_back(sub);
  }
}

bool AsksForCommandDefinitions(int argc, const char* const* argv) {
  return argc == 2 && (std::string_view(argv[1]) == "--command-words" ||
                       std::string_view(argv[1]) == "--command-manual");
}

bool PrintCommandDefinitions(const CLI::App& app, std::string_view program, int argc,
                             const char* const* argv, const std::vector<ExtraWords>& extra) {
  if (!AsksForCommandDefinitions(argc, argv))
    return false;
  const std::string_view ask(argv[1]);
  if (ask == "--command-words") {
    std::cout << CommandWords(app, extra);
    return true;
  }
  if (ask == "--command-manual") {
    std::cout << CommandManual(app, program);
    return true;
  }
  return false;
}

}  // namespace trevlo::cli
