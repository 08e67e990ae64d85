#include "stage_check_run.h"

#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "tee_console.h"
#include "toolkit/console/console_tee_stream.h"
#include "toolkit/console/dos_file_stream_buf.h"
#include "toolkit/stagelog/log_variable.h"
#include "toolkit/stagelog/stage_check_console.h"
#include "toolkit/stagelog/stage_log.h"

namespace trevlo::varnholt {

namespace {

using toolkit::stagelog::LogVariable;
using toolkit::stagelog::StageLog;

constexpr std::uint8_t kPassColour = 10;  // light green
constexpr std::uint8_t kFailColour = 12;  // light red
constexpr const char* kReportFile = "Varnholt.log";

// The current passing, stage and patch: their positions (0: none) and the numbers the
// report shows for them.
struct Current {
  int passing = 0;
  int stage = 0;
  int patch = 0;
  // The numbers are read from the items' own records, so nothing here assumes that a number equals
  // its position.
  int passingNumber = 0;
  int stageNumber = 0;
  int patchNumber = 0;
};

// Walks from the head of the log to the current passing, its current stage and that stage's
// current patch. Byte 0 of the buffer gives the passing's position, and byte 1 of a passing or
// stage record gives the position of its current child. With 1 in byte 0, 3 in the passing's byte
// 1 and 0 in the stage's byte 1, the result is passing 1, stage 3 and no patch. A position of 0
// ends the walk and the remaining fields stay 0.
Current CurrentItems(const StageLog& log, const std::vector<std::uint8_t>& buffer) {
  Current c;
  // The low nibble of byte `at` of a record (0 for a record that is not there).
  const auto low = [&](std::size_t record, std::size_t at) {
    // The marker for a missing record is tested before it serves as an offset, and the size test
    // stops reads past the end of an empty or short buffer. The mask drops the high nibble: 0xA3
    // gives 3.
    return record != StageLog::kNoRecord && record + at < buffer.size() ? buffer[record + at] & 0x0F
                                                                        : 0;
  };
  c.passing = low(0, 0);
  if (c.passing == 0)
    return c;
  const std::size_t passing = log.FindPassing(c.passing);
  c.passingNumber = low(passing, 0);
  c.stage = low(passing, 1);
  if (c.stage == 0)
    return c;
  const std::size_t stage = log.FindStage(c.passing, c.stage);
  c.stageNumber = low(stage, 0);
  c.patch = low(stage, 1);
  if (c.patch != 0)
    c.patchNumber = low(log.FindPatch(c.passing, c.stage, c.patch), 0);
  return c;
}

const char* ActionWord(Action action) {
  switch (action) {
    case Action::kEnter:
      return "Enter";
    case Action::kExit:
      return "Exit";
    case Action::kAdd:
      return "Add";
    // Report leaves the switch for the final return, which also covers a value outside the enum,
    // so the caller gets a printable word in either case.
    case Action::kReport:
      break;
  }
  return "Report";
}

const char* TargetWord(Target target) {
  switch (target) {
    case Target::kPassing:
      return "Passing";
    case Target::kStage:
      return "Stage";
    case Target::kPatch:
      return "Patch";
    case Target::kEvent:
      return "Event";
    case Target::kNone:
      break;
  }
  return "";
}

// Why the log refused the step.
std::string Refusal(const StageCommand& command, int result) {
  // Some results share one value, so the command has to tell the meanings apart: kNoStage after
  // Enter Stage means the stage before has not passed, but after Exit Stage it means none is
  // running.
  switch (result) {
    case StageLog::kNoPassing:
      return "no passing has been entered (Enter Passing Code=#)";
    case StageLog::kNoStage:  // also kStageNotPassed
      if (command.action == Action::kEnter && command.target == Target::kStage)
        return "the stage before has not passed";
      return "no stage is running";
    case StageLog::kNoPatch:  // also kRestartTooFar
      if (command.target == Target::kStage)
        return "Code=" + std::to_string(command.code.value_or(0)) +
               " lies more than one stage beyond the current stage";
      return "the stage has no current patch";
    case StageLog::kInvalidBuffer:
      return "the log does not hold together";
    case StageLog::kNoMemory:
      return "out of memory";
    default:
      return "the log gave result " + std::to_string(result);
  }
}

// A step performed on the log in memory: its exit status and what it is to say. Nothing is
// said before the log is stored, so that no line tells of a step that was not kept.
struct Performed {
  // A Performed left at its defaults means success with nothing to say, which is what Perform
  // returns for a target of kNone.
  int status = kStatusDone;
  // Exit Passing: the verdict's banner comes first (PASS when true, else FAIL).
  bool verdict = false;
  bool passed = false;
  std::string message;
};

// Performs the step on the log.
Performed Perform(const StageCommand& command, StageLog& log,
                  const std::vector<std::uint8_t>& buffer) {
  int result = StageLog::kOk;
  // Taken before the step, because the verdict line names the passing being exited and ExitStage
  // needs the position of the current stage; afterwards the log may point elsewhere.
  const Current before = CurrentItems(log, buffer);
  switch (command.target) {
    case Target::kPassing:
      // Code is the number of stages the passing expects, as the message below repeats. A missing
      // Code counts as 0.
      result = command.action == Action::kEnter ? log.EnterPassing(command.code.value_or(0), 0)
                                                : log.ExitPassing();
      break;
    case Target::kStage:
      // On exit, Code is a failure flag: Code=7 is passed on as 1 and reported as failed, while 0
      // or no Code means passed.
      result = command.action == Action::kEnter
                   ? log.EnterStage(command.code.value_or(0))
                   : log.ExitStage(command.code.value_or(0) != 0 ? 1 : 0, before.stage);
      break;
    case Target::kPatch:
      // The action is not looked at for patches and events: a Patch target enters a patch and an
      // Event target adds an event.
      result = log.EnterPatch(command.code.value_or(0));
      break;
    case Target::kEvent:
      result = log.AddEvent(command.code.value_or(0), 0);
      break;
    case Target::kNone:
      return {};
  }

  Performed performed;
  std::ostringstream out;
  // A failed passing is a completed step, not a refusal: kPassingFailed gives kStatusFailVerdict,
  // so RunStep still stores the log and writes the report. Other failures of Exit Passing go on to
  // the refusal below.
  const bool verdict = command.action == Action::kExit && command.target == Target::kPassing &&
                       (result == StageLog::kOk || result == StageLog::kPassingFailed);
  if (verdict) {
    performed.verdict = true;
    performed.passed = result == StageLog::kOk;
    out << "Passing " << before.passingNumber << ": " << (performed.passed ? "PASS" : "FAIL")
        << '\n';
    performed.status = performed.passed ? kStatusDone : kStatusFailVerdict;
    performed.message = out.str();
    return performed;
  }
  if (result != StageLog::kOk) {
    out << ActionWord(command.action) << ' ' << TargetWord(command.target)
        << " refused: " << Refusal(command, result) << '\n';
    performed.status = kStatusRefused;
    performed.message = out.str();
    return performed;
  }

  // Read again because the step may have moved the current items, and the messages show the
  // numbers the log now holds. The Exit Stage message therefore relies on the exited stage still
  // being the current one.
  const Current now = CurrentItems(log, buffer);
  switch (command.target) {
    case Target::kPassing:
      out << "Passing " << now.passingNumber << " entered, expecting " << command.code.value_or(0)
          << (command.code.value_or(0) == 1 ? " stage\n" : " stages\n");
      break;
    case Target::kStage:
      if (command.action == Action::kEnter)
        out << "Stage " << now.stageNumber << " of passing " << now.passingNumber << " entered\n";
      else
        out << "Stage " << now.stageNumber
            << (command.code.value_or(0) != 0 ? " failed" : " passed") << '\n';
      break;
    case Target::kPatch:
      out << "Patch " << now.patchNumber << " of stage " << now.stageNumber << " entered\n";
      break;
    case Target::kEvent:
      // Event codes are shown as signed 16-bit numbers, so 65535 appears as -1.
      out << "Event " << static_cast<std::int16_t>(command.code.value_or(0)) << " logged in patch "
          << now.patchNumber << " of stage " << now.stageNumber << '\n';
      break;
    case Target::kNone:
      break;
  }
  performed.message = out.str();
  return performed;
}

// A console that keeps the text written to it, colours dropped.
class TextConsole : public platform::Console {
 public:
  std::string text;

  void SetTextColour(std::uint8_t) override {}
  void SetBackColour(std::uint8_t) override {}
  // The setters keep nothing, so the getters answer with fixed values; code that saves a colour
  // and puts it back works unchanged.
  std::uint8_t TextColour() const override { return 7; }
  std::uint8_t BackColour() const override { return 0; }
  void Write(std::string_view written) override { text += written; }
};

// Makes the log ready in `buffer`: the stored one, or a new one on the first run (or with
// --new-log); `stored` says which. False, with the reason told on `out`, when the stored log
// cannot be gone on with: starting a new one then would overwrite it.
bool ReadyTheLog(firmware::VariableService& variables, const RunOptions& options, StageLog& log,
                 std::vector<std::uint8_t>& buffer, std::ostream& out, bool& stored) {
  const LogVariable::Loaded load = options.newLog
                                       ? LogVariable::Loaded{LogVariable::LoadResult::kAbsent}
                                       : LogVariable::Load(variables, buffer);
  if (load.result == LogVariable::LoadResult::kUnreadable) {
    out << "The stage log kept in the firmware variable " << LogVariable::kName
        << " could not be read, so it is left as it is; --new-log replaces it\n"
        << std::flush;
    return false;
  }
  if (load.result == LogVariable::LoadResult::kTooLarge) {
    out << "The stage log kept in the firmware variable " << LogVariable::kName << " holds "
        << load.size << " bytes, more than a full log (" << LogVariable::kCapacity
        << "), so it is left as it is; --new-log replaces it\n"
        << std::flush;
    return false;
  }
  if (load.result == LogVariable::LoadResult::kWithheld) {
    out << "The stage log kept in the firmware variable " << LogVariable::kName << " holds "
        << load.size << (load.size == 1 ? " byte" : " bytes")
        << ", but the firmware answered its read with a failure, so it is left as it is; "
           "--new-log replaces it\n"
        << std::flush;
    return false;
  }
  stored = load.result == LogVariable::LoadResult::kLoaded;
  if (stored) {
    if (const std::string reason = log.Validate(); !reason.empty()) {
      out << "The stage log kept in the firmware does not hold together (" << reason
          << "); --new-log starts a new one\n"
          << std::flush;
      return false;
    }
  } else if (log.InitLog() != StageLog::kOk) {
    out << "Out of memory for the stage log\n" << std::flush;
    return false;
  }
  return true;
}

// Stores the log back in its variable. False, with the reason told on `out`, when the firmware
// does not keep it.
bool StoreTheLog(firmware::VariableService& variables, const std::vector<std::uint8_t>& buffer,
                 std::ostream& out) {
  if (LogVariable::Store(variables, buffer))
    return true;
  const std::optional<std::uint32_t> attributes = LogVariable::StoredAttributes(variables);
  if (attributes && *attributes != LogVariable::kAttributes) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", *attributes);
    out << "The stage log could not be stored: the firmware variable " << LogVariable::kName
        << " has the attributes " << text << ", and the firmware rewrites a variable only "
        << "with the attributes it has (the log needs " << LogVariable::kAttributes
        << "). Delete it (trevlo-kit var delete " << LogVariable::kName << " "
        << LogVariable::kVendorGuid.ToString() << ") and the next run starts a new log\n"
        << std::flush;
  } else {
    out << "The stage log could not be stored in the firmware variable " << LogVariable::kName
        << "; this step is not kept\n"
        << std::flush;
  }
  return false;
}

// Why the drive would not open `name` to write it, as far as what has the name tells ("" when
// it cannot tell).
std::string WhyNotWritten(platform::Dos& dos, std::string_view name) {
  switch (dos.Examine(name)) {
    case platform::DosEntry::kFolder:
      return ": it is a folder";
    case platform::DosEntry::kReadOnlyFile:
      return ": it is read-only";
    case platform::DosEntry::kOther:
      return ": it is a link, a FIFO or a device, or lies in no folder of the drive, and only a "
             "file is written";
    case platform::DosEntry::kFile:
      return ": it has other names (hard links) or cannot be written";
    case platform::DosEntry::kFree:
      break;
  }
  return "";
}

// Writes the report, and the report page when one is asked for. The status: `status`, or
// kStatusRefused when either cannot be written.
int WriteReports(platform::Dos& dos, StageLog& log, const firmware::PlatformIdentity& identity,
                 const RunOptions& options, std::ostream& out, int status) {
  if (log.WriteReport(dos, kReportFile) == StageLog::kOk) {
    out << "Report written to " << kReportFile << '\n' << std::flush;
  } else {
    out << "The report could not be written to " << kReportFile << WhyNotWritten(dos, kReportFile)
        << '\n'
        << std::flush;
    status = kStatusRefused;
  }
  if (!options.htmlFile.empty()) {
    const toolkit::stagelog::LogSource source{std::string(identity.modelName.View()),
                                              std::string(identity.versionText.View()),
                                              std::string(identity.dateText.View()),
                                              {}};
    if (log.WriteHtmlReport(dos, options.htmlFile, source) == StageLog::kOk) {
      out << "Report page written to " << options.htmlFile << '\n' << std::flush;
    } else {
      out << "The report page could not be written to " << options.htmlFile
          << WhyNotWritten(dos, options.htmlFile) << '\n'
          << std::flush;
      status = kStatusRefused;
    }
  }
  return status;
}

// The step on a log made ready, through the tee: the header, the log from its variable, the
// step, the log stored back, the report. The exit status.
int RunStep(platform::Platform& platform, hw::HardwareAccess& hardware, const StageCommand& command,
            const RunOptions& options, TeeConsole& screen, std::ostream& out) {
  platform::Dos& dos = platform.dos();
  firmware::PlatformIdentity identity(hardware);
  firmware::VariableService variables(hardware, platform);
  toolkit::stagelog::PrintStageCheckHeader(screen, variables, identity);
  if (variables.modeWord == firmware::VariableService::kUnusable) {
    out << "The firmware offers no variable service, so the stage log cannot be kept\n"
        << std::flush;
    return kStatusRefused;
  }

  std::vector<std::uint8_t> buffer;
  StageLog log(buffer, platform.clock());
  bool stored = false;
  if (!ReadyTheLog(variables, options, log, buffer, out, stored))
    return kStatusRefused;
  const std::vector<std::uint8_t> loaded = stored ? buffer : std::vector<std::uint8_t>();

  const Performed performed = Perform(command, log, buffer);
  if (performed.status == kStatusRefused) {
    out << performed.message << std::flush;
    return kStatusRefused;
  }
  // A refused step changes nothing that is stored: not the stored log, and on the first run
  // (or with --new-log) no new log either. A step whose log cannot be stored did not happen,
  // so what it would have said is not said.
  if (buffer != loaded && !StoreTheLog(variables, buffer, out))
    return kStatusRefused;
  if (performed.verdict) {
    if (performed.passed)
      toolkit::stagelog::PrintPassBanner(dos, screen, kPassColour);
    else
      toolkit::stagelog::PrintFailBanner(dos, screen, kFailColour);
  }
  out << performed.message << std::flush;
  if (command.action == Action::kReport || performed.verdict)
    return WriteReports(dos, log, identity, options, out, performed.status);
  return performed.status;
}

}  // namespace

int RunStageCheck(platform::Platform& platform, hw::HardwareAccess& hardware,
                  const StageCommand& command, const RunOptions& options) {
  platform::Dos& dos = platform.dos();
  toolkit::console::ConsoleTeeStream tee(dos, platform.console());
  std::ostream& out = dos.StandardOutput();
  TeeConsole screen(tee, platform.console(), out);
  if (!options.logFile.empty() && !tee.OpenLog(options.logFile, std::ios::app)) {
    out << "The log file " << options.logFile << " cannot be opened"
        << WhyNotWritten(dos, options.logFile) << "\n"
        << std::flush;
    return kStatusRefused;
  }
  int status = RunStep(platform, hardware, command, options, screen, out);
  // The step stands as it ended; the user learns that the log file lacks some of it.
  if (!options.logFile.empty() && !tee.CloseLog()) {
    out << "The log file " << options.logFile
        << " could not be written (is the drive full?), so it lacks some of what this run "
           "showed\n"
        << std::flush;
    if (status == kStatusDone)
      status = kStatusRefused;
  }
  return status;
}

bool AppendRefusalToLog(platform::Dos& dos, const std::string& logFile, const std::string& reason,
                        bool usage) {
  toolkit::console::DosFileStreamBuf file;
  if (!file.Open(dos, logFile, std::ios::app))
    return false;
  // The usage text is gathered in memory first, so that PlainLineEnds can treat it before it
  // reaches the file. Without usage it stays empty and the reason line alone is appended.
  TextConsole shown;
  if (usage)
    toolkit::stagelog::PrintStageCheckUsage(shown);
  const std::string text = PlainLineEnds(shown.text) + "varnholt: " + reason + "\n";
  // sputn may take fewer characters than it was offered, so a short count is treated as a failure.
  const bool written = file.sputn(text.data(), static_cast<std::streamsize>(text.size())) ==
                       static_cast<std::streamsize>(text.size());
  // Close stands first because && would skip it after a short write if the operands were swapped;
  // its own result counts as well.
  return file.Close() && written;
}

}  // namespace trevlo::varnholt
