#include "cli/command_line.h"

#include "cli/empty_values.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <vector>

#include "json/output.h"

namespace trevlo::cli {
namespace {

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The command path typed so far ("trevlo-kit pci") and the deepest subcommand reached, and
// the first word that names none of its subcommands where one was wanted.
struct Reached {
  const CLI::App* app;
  std::string path;
  std::optional<std::string> unknownWord;
};

bool TakesValue(const CLI::App& app, std::string_view argument) {
  if (!argument.starts_with("-") || argument.find('=') != std::string_view::npos)
    return false;
  for (const CLI::App* level = &app; level != nullptr; level = level->get_parent()) {
    for (const CLI::Option* option : level->get_options()) {
      if (option->check_name(std::string(argument)))
        return option->get_type_size_max() > 0 && option->get_expected_max() > 0;
    }
  }
  return false;
}

Reached Walk(const CLI::App& app, std::string_view program, int argc, const char* const* argv) {
  Reached reached{&app, std::string(program), std::nullopt};
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--")
      break;
    if (argument.starts_with("-")) {
      if (TakesValue(*reached.app, argument))
        ++i;
      continue;
    }
    const std::vector<const CLI::App*> commands =
        reached.app->get_subcommands([](const CLI::App*) { return true; });
    const auto next = std::find_if(commands.begin(), commands.end(), [&](const CLI::App* c) {
      return c->check_name(std::string(argument));
    });
    if (next != commands.end()) {
      reached.app = *next;
      reached.path += " " + (*next)->get_name();
      continue;
    }
    if (!commands.empty() && !reached.unknownWord)
      reached.unknownWord = std::string(argument);
    if (!commands.empty())
      break;
  }
  return reached;
}

}  // namespace

bool WantsJson(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--")
      break;
    if (std::string_view(argv[i]) == "--json")
      return true;
  }
  return false;
}

std::optional<std::string> NearestWord(std::string_view word, const std::vector<std::string>& words,
                                       bool ignoreCase) {
  const auto folded = [ignoreCase](std::string_view text) {
    std::string out(text);
    if (ignoreCase)
      std::transform(out.begin(), out.end(), out.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
  };
  const std::string given = folded(word);
  std::optional<std::string> best;
  std::size_t bestDistance = 3;
  for (const std::string& candidate : words) {
    const std::string name = folded(candidate);
    std::size_t distance = EditDistance(given, name);
    if (given.size() >= 2 && name.starts_with(given))
      distance = std::min<std::size_t>(distance, 1);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

std::optional<std::string> NearestCommand(const CLI::App& app, std::string_view word) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(command->get_name());
  return NearestWord(word, names);
}

std::string UsageError(const CLI::App& app, std::string_view program, const CLI::ParseError& error,
                       int argc, const char* const* argv) {
  const Reached reached = Walk(app, program, argc, argv);
  const std::string help = "'" + reached.path + " --help'";
  if (reached.unknownWord) {
    std::string text = "unknown command '" + *reached.unknownWord + "'";
    if (const auto nearest = NearestCommand(*reached.app, *reached.unknownWord))
      text += "; did you mean '" + reached.path + " " + *nearest + "'?";
    return text + " (" + help + " lists the commands)";
  }
  const bool commandWanted =
      reached.app->get_require_subcommand_min() > 0 &&
      reached.app->get_subcommands([](const CLI::App* c) { return c->parsed(); }).empty();
  if (commandWanted && (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr ||
                        dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr)) {
    return "a command is required (" + help + " lists the commands)";
  }
  std::string text = error.what();
  // "--drive-root: 1 required TEXT missing": say what the option wants.
  const std::size_t colon = text.find(':');
  if (colon != std::string::npos && text.starts_with("-")) {
    const std::string name = text.substr(0, colon);
    for (const CLI::App* level = reached.app; level != nullptr; level = level->get_parent()) {
      const auto options = level->get_options();
      const auto option = std::find_if(options.begin(), options.end(),
                                       [&](const CLI::Option* o) { return o->check_name(name); });
      if (option != options.end()) {
        const std::string what = text.substr(colon + 2);
        const bool missing = what.find("missing") != std::string::npos;
        text = name + ": " + (missing ? std::string("needs a value") : what) + " (" +
               (*option)->get_description() + ")";
        break;
      }
    }
  }
  return text + "; see " + help;
}

std::optional<int> Parse(CLI::App& app, std::string_view program, int argc,
                         const char* const* argv) {
  try {
    // An empty value is an error for every option, never its default.
    RefuseEmptyValues(app);
    const CommandLineWords words(app, argc, argv);
    app.parse(words.argc(), words.argv());
  } catch (const CLI::Success& done) {
    // --help, --version.
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    return json::Failure(program, UsageError(app, program, error, argc, argv),
                         WantsJson(argc, argv), json::kExitUsage);
  }
  return std::nullopt;
}

}  // namespace trevlo::cli
