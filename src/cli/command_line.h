#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevlo::cli {

// Whether the command line asks for --json (before or after the command).
bool WantsJson(int argc, const char* const* argv);

// What a command line the parser refused should say: "PROGRAM: WHAT" with what to do. An
// unknown command names the word and the nearest real one; an option that wants a value says
// what it wants; every message ends by naming the help that lists the commands or options.
std::string UsageError(const CLI::App& app, std::string_view program, const CLI::ParseError& error,
                       int argc, const char* const* argv);

// The real command nearest to `word` among `app`'s subcommands (at most two edits away, or
// the one it begins), or nothing.
std::optional<std::string> NearestCommand(const CLI::App& app, std::string_view word);

// The same among `words`, letter case ignored where `ignoreCase` (words a program reads in
// any case); the word as `words` spells it.
std::optional<std::string> NearestWord(std::string_view word, const std::vector<std::string>& words,
                                       bool ignoreCase = false);

// Parses the command line into `app` (running the chosen command's callback). Returns the
// program's exit status when it must end here: 0 after --help or --version, kExitUsage after
// a command line that was wrong (reported on standard error, or with --json as the one error
// object on standard output); nothing when the command ran.
std::optional<int> Parse(CLI::App& app, std::string_view program, int argc,
                         const char* const* argv);

}  // namespace trevlo::cli
