/*
 * Turns the words of a stage-check command into a StageCommand, or into a failure whose text can
 * be shown to the user. ParseStageCommand reads the words from left to right: an action, then a
 * target, then an optional Code=#. The number's syntax is checked as it is read, but its range
 * depends on both action and target, so it is held to the table kCodeRules only once both are
 * known. No state is kept between calls, and the first thing found wrong decides the message.
 */
#include "stage_command.h"

#include <cctype>
#include <charconv>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace trevlo::varnholt {

// The ranges quoted here are plain text, not derived from kCodeRules, so a changed limit has to be
// edited in both places.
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

// Passing a negative char to std::toupper is undefined, hence the cast to unsigned char for bytes
// above 0x7F.
std::string Upper(std::string_view word) {
  std::string text(word);
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "; did you mean 'WORD'?" for the one of `words` nearest to `given`, or nothing.
std::string Nearest(const std::string& given, const std::vector<std::string>& words) {
  const std::optional<std::string> nearest = cli::NearestWord(given, words, true);
  return nearest ? "; did you mean '" + *nearest + "'?" : "";
}

// Matches the whole word only: "enter" gives kEnter, while "ent" gives nothing and leaves the
// caller to word the failure.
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
base::Result<std::int64_t> ParseCode(const std::string& word) {
  constexpr std::string_view key = "CODE=";
  if (word.size() < key.size() || Upper(word.substr(0, key.size())) != key)
    return base::Result<std::int64_t>::Failure("'" + word + "' is not an option (Code=#)");
  // A view into `word` itself, so the pointers given to from_chars below stay valid; word.substr
  // would make a temporary string.
  std::string_view digits = std::string_view(word).substr(key.size());
  int radix = 10;
  bool negative = false;
  // More than two characters are needed, so a bare "0x" is read as decimal, stops at the 'x' and
  // is refused.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    radix = 16;
  } else if (!digits.empty() && digits[0] == '-') {
    digits.remove_prefix(1);
    // The sign goes with decimal only: "-0x1F" keeps radix 10 and fails at the 'x'.
    negative = true;
  }
  // Unsigned, so from_chars takes no further '-' ("--5" fails), and a number above 0xFFFFFFFF is
  // reported as out of range instead of wrapping.
  std::uint32_t value = 0;
  const auto [end, status] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, radix);
  // The end test refuses trailing characters: "3a" parses as 3 but stops one character short.
  if (digits.empty() || status != std::errc() || end != digits.data() + digits.size())
    return base::Result<std::int64_t>::Failure(
        "'" + word + "': Code takes a number, such as Code=3 or Code=0x1F");
  // Widened before negating, since negating 5 as a uint32_t would give 4294967291. Hexadecimal is
  // not sign-extended: 0xFFFF is 65535, not -1.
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
  // Both bounds are inclusive and have to fit in 32 bits, because ApplyCodeRule narrows an
  // accepted code to int32_t.
  std::int64_t low;
  std::int64_t high;
  // Also the tail of the "needs Code" and "out of range" messages, so a rule that can reach either
  // needs a text here.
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
// Fails with the reason when it breaks the rule or no rule has that action and target.
base::Status ApplyCodeRule(StageCommand& command, std::optional<std::int64_t> code,
                           const std::vector<std::string>& words) {
  for (const CodeRule& rule : kCodeRules) {
    if (rule.action != command.action || rule.target != command.target)
      continue;
    // Tested before the range, whose message would append the null meaning.
    if (rule.meaning == nullptr && code)
      return base::Status::Failure(words[0] + " " + words[1] + " takes no Code");
    if (rule.codeRequired && !code)
      return base::Status::Failure(words[0] + " " + words[1] + " needs Code=#: " + rule.meaning);
    if (code && !InRange(*code, rule.low, rule.high))
      return base::Status::Failure("Code=" + std::to_string(*code) +
                                   " is out of range: " + rule.meaning);
    // Without a Code, command.code stays empty, which keeps "not given" distinct from Code=0.
    if (code)
      command.code = static_cast<std::int32_t>(*code);
    return {};
  }
  // No rule matched. What remains is Add with a target other than Event, Enter or Exit with Event,
  // and Exit Patch, told apart in that order.
  if (command.action == Action::kAdd)
    return base::Status::Failure("Add takes the target Event");
  if (command.target == Target::kEvent)
    return base::Status::Failure("events are added: Add Event Code=#");
  return base::Status::Failure("a patch ends when the next one is entered or its stage exits");
}

}  // namespace

base::Result<StageCommand> ParseStageCommand(const std::vector<std::string>& words) {
  if (words.empty())
    return base::Result<StageCommand>::Failure("no action given");
  // Three words are the longest command; the message names the first one too many.
  if (words.size() > 3)
    return base::Result<StageCommand>::Failure("too many words: '" + words[3] + "'");
  StageCommand command;
  const std::optional<Action> action = ParseAction(words[0]);
  if (!action)
    return base::Result<StageCommand>::Failure(
        "unknown action '" + words[0] + "'" +
        Nearest(words[0], {"Enter", "Exit", "Add", "Report"}));
  command.action = *action;
  std::size_t next = 1;
  if (next < words.size()) {
    if (const std::optional<Target> target = ParseTarget(words[next])) {
      command.target = *target;
      // `next` moves on only when a target was recognised, so a Code=# in second place is still
      // there to be parsed below.
      ++next;
    } else if (words.size() == 3 || Upper(words[next]).rfind("CODE=", 0) != 0) {
      return base::Result<StageCommand>::Failure(
          "unknown target '" + words[next] + "'" +
          Nearest(words[next], {"Passing", "Stage", "Patch", "Event"}));
    }
  }
  std::optional<std::int64_t> code;
  // At most one word is left here, and it has to be the Code. "Enter Code=3" gets this far and
  // then fails for want of a target, a clearer reason than calling Code=3 an unknown target.
  if (next < words.size()) {
    const base::Result<std::int64_t> given = ParseCode(words[next]);
    if (!given)
      return base::Result<StageCommand>::Failure(given.error());
    code = *given;
  }

  // Report has no row in kCodeRules, so it has to return before the rules are applied. A target
  // given with it is kept in the command.
  if (command.action == Action::kReport) {
    if (code)
      return base::Result<StageCommand>::Failure("Report takes no Code");
    return command;
  }
  // Past this check words[1] exists, as a target can only come from there; ApplyCodeRule relies on
  // that for its messages.
  if (command.target == Target::kNone)
    return base::Result<StageCommand>::Failure("no target given");
  if (const base::Status applied = ApplyCodeRule(command, code, words); !applied)
    return base::Result<StageCommand>::Failure(applied.error());
  return command;
}

}  // namespace trevlo::varnholt
