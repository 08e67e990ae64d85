#include "stage_command.h"

#include <cctype>
#include <charconv>
#include <string_view>

namespace trevlo::varnholt {

const char* const kCodeHelp =
    "Commands (words in any case):\n"
    "  Enter Passing Code=n   start a passing that expects n stages (1 to 8)\n"
    "  Exit Passing           give the passing its verdict: PASS (exit status 0) or FAIL (2)\n"
    "  Enter Stage [Code=n]   start the next stage; n (1 to 8) runs stage n again, dropping\n"
    "                         it and the stages after it\n"
    "  Exit Stage [Code=r]    end the current stage: passed when r is 0 or not given, failed\n"
    "                         otherwise (a test's exit status fits here)\n"
    "  Enter Patch [Code=n]   start the next patch of the current stage; n (1 to 8) runs\n"
    "                         patch n again\n"
    "  Add Event Code=c       log event code c (-32768 to 65535, or 0x0000 to 0xFFFF)\n"
    "  Report                 write the report, Varnholt.log in the current directory\n"
    "Exit Passing writes the report too. The log is kept in the firmware variable\n"
    "VarnholtStageLog between runs, so one log covers a test that spans restarts.\n";

namespace {

std::string Upper(std::string_view word) {
  std::string text(word);
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::optional<Action> ParseAction(const std::string& word) {
  const std::string w = Upper(word);
  if (w == "ENTER")
    return Action::kEnter;
  if (w == "EXIT")
    return Action::kExit;
  if (w == "ADD")
    return Action::kAdd;
  if (w == "REPORT")
    return Action::kReport;
  return std::nullopt;
}

std::optional<Target> ParseTarget(const std::string& word) {
  const std::string w = Upper(word);
  if (w == "PASSING")
    return Target::kPassing;
  if (w == "STAGE")
    return Target::kStage;
  if (w == "PATCH")
    return Target::kPatch;
  if (w == "EVENT")
    return Target::kEvent;
  return std::nullopt;
}

// "Code=" and a decimal number (with an optional '-') or 0x and hexadecimal digits.
std::optional<std::int64_t> ParseCode(const std::string& word, std::string& error) {
  constexpr std::string_view key = "CODE=";
  if (word.size() < key.size() || Upper(word.substr(0, key.size())) != key) {
    error = "'" + word + "' is not an option (Code=#)";
    return std::nullopt;
  }
  std::string_view digits = std::string_view(word).substr(key.size());
  int base = 10;
  bool negative = false;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  } else if (!digits.empty() && digits[0] == '-') {
    digits.remove_prefix(1);
    negative = true;
  }
  std::uint32_t value = 0;
  const auto [end, status] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || status != std::errc() || end != digits.data() + digits.size()) {
    error = "'" + word + "': Code takes a number, such as Code=3 or Code=0x1F";
    return std::nullopt;
  }
  return negative ? -std::int64_t{value} : std::int64_t{value};
}

bool InRange(std::int64_t value, std::int64_t low, std::int64_t high) {
  return value >= low && value <= high;
}

// The range Code may take for an action on a target, and whether it must be given; a rule
// without a meaning takes no Code.
struct CodeRule {
  Action action;
  Target target;
  bool codeRequired;
  std::int64_t low;
  std::int64_t high;
  const char* meaning;
};
constexpr CodeRule kCodeRules[] = {
    {Action::kEnter, Target::kPassing, true, 1, 8, "the number of stages expected, 1 to 8"},
    {Action::kExit, Target::kPassing, false, 0, -1, nullptr},
    {Action::kEnter, Target::kStage, false, 0, 8, "the stage to run again, 1 to 8"},
    {Action::kExit, Target::kStage, false, INT32_MIN, INT32_MAX, "the stage's result"},
    {Action::kEnter, Target::kPatch, false, 0, 8, "the patch to run again, 1 to 8"},
    {Action::kAdd, Target::kEvent, true, -32768, 65535,
     "the event code, -32768 to 65535 (0xFFFF at most)"},
};

// Holds `code` to the rule of the command's action and target and keeps it in `command`.
// False, with the reason, when it breaks the rule or no rule has that action and target.
bool ApplyCodeRule(StageCommand& command, std::optional<std::int64_t> code,
                   const std::vector<std::string>& words, std::string& error) {
  for (const CodeRule& rule : kCodeRules) {
    if (rule.action != command.action || rule.target != command.target)
      continue;
    if (rule.meaning == nullptr && code) {
      error = words[0] + " " + words[1] + " takes no Code";
      return false;
    }
    if (rule.codeRequired && !code) {
      error = words[0] + " " + words[1] + " needs Code=#: " + rule.meaning;
      return false;
    }
    if (code && !InRange(*code, rule.low, rule.high)) {
      error = "Code=" + std::to_string(*code) + " is out of range: " + rule.meaning;
      return false;
    }
    if (code)
      command.code = static_cast<std::int32_t>(*code);
    return true;
  }
  if (command.action == Action::kAdd)
    error = "Add takes the target Event";
  else if (command.target == Target::kEvent)
    error = "events are added: Add Event Code=#";
  else
    error = "a patch ends when the next one is entered or its stage exits";
  return false;
}

}  // namespace

std::optional<StageCommand> ParseStageCommand(const std::vector<std::string>& words,
                                              std::string& error) {
  if (words.empty()) {
    error = "no action given";
    return std::nullopt;
  }
  if (words.size() > 3) {
    error = "too many words: '" + words[3] + "'";
    return std::nullopt;
  }
  StageCommand command;
  const std::optional<Action> action = ParseAction(words[0]);
  if (!action) {
    error = "unknown action '" + words[0] + "'";
    return std::nullopt;
  }
  command.action = *action;
  std::size_t next = 1;
  if (next < words.size()) {
    if (const std::optional<Target> target = ParseTarget(words[next])) {
      command.target = *target;
      ++next;
    } else if (words.size() == 3 || Upper(words[next]).rfind("CODE=", 0) != 0) {
      error = "unknown target '" + words[next] + "'";
      return std::nullopt;
    }
  }
  std::optional<std::int64_t> code;
  if (next < words.size()) {
    code = ParseCode(words[next], error);
    if (!code)
      return std::nullopt;
  }

  if (command.action == Action::kReport) {
    if (code) {
      error = "Report takes no Code";
      return std::nullopt;
    }
    return command;
  }
  if (command.target == Target::kNone) {
    error = "no target given";
    return std::nullopt;
  }
  if (!ApplyCodeRule(command, code, words, error))
    return std::nullopt;
  return command;
}

}  // namespace trevlo::varnholt
