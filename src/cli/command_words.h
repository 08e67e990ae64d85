#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace trevlo::cli {

// Words a command line may hold beyond the command definitions' own (varnholt's actions and
// targets, the tool's DOS-style options): offered where the path's words are.
struct ExtraWords {
  std::string path;  // "" for the top level
  std::vector<std::string> words;
};

// The programs' command definitions, read from the parser's own tree (never from the help
// text), for the completion and the man page made at build time. One line per command
// path, four fields apart by tabs:
//
//   PATH  SUBCOMMANDS  OPTIONS  ARGUMENTS
//
// PATH is the subcommands from the top ("" for it, "pci read"); SUBCOMMANDS space-separated;
// OPTIONS each "--name" for a flag or "--name=KIND" for one that takes a value, KIND "dir",
// "file", a list of its values ("8,16,32") or "text", the options of the levels above
// included where they may follow the command; ARGUMENTS the positional arguments' KINDs, in
// order. Extra words join the SUBCOMMANDS of their path.
std::string CommandWords(const CLI::App& app, const std::vector<ExtraWords>& extra = {});

// The COMMANDS section of the man page, in groff: for each command, its synopsis as a
// heading of its own, its description, and each option under its name with what it wants.
std::string CommandManual(const CLI::App& app, std::string_view program);

// Ends the help of every command under `app` with the program's options that may follow it
// ("Also after the command: --board DIR, --json, ..."), when `app` lets them follow.
void NameGlobalOptionsInLeafHelp(CLI::App& app);

// Whether the command line asks for --command-words or --command-manual (the build's request;
// a program that makes its commands' options only when a command line reaches them makes
// them all then).
bool AsksForCommandDefinitions(int argc, const char* const* argv);

// When the command line asks for --command-words or --command-manual, prints that and returns
// true.
bool PrintCommandDefinitions(const CLI::App& app, std::string_view program, int argc,
                             const char* const* argv, const std::vector<ExtraWords>& extra = {});

}  // namespace trevlo::cli
