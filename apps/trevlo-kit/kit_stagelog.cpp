// trevlo-kit stagelog: the stage-check log as a file of its raw bytes (such as the log
// variable saved with "var get ... -o"), made and reported on the workstation.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "kit_output.h"
#include "kit_registry.h"
#include "kit_session.h"
#include "kit_workstation.h"
#include "toolkit/stagelog/stage_log.h"

namespace trevlo::kit {

namespace {

using toolkit::stagelog::StageLog;

// Both subcommands fill the same object; that is harmless because require_subcommand(1) lets one
// of them run per call.
struct StageLogArgs {
  std::string buffer;
  std::string report;
  std::string html;
};

int InitCommand(const std::string& path) {
  SystemClock clock;
  std::vector<std::uint8_t> buffer;
  StageLog log(buffer, clock);
  if (log.InitLog() != StageLog::kOk)
    return KitSession::Fail("no memory for the log");
  if (const base::Status written = WriteHostFile(path, buffer); !written)
    return KitSession::Fail(written.error());
  return JsonOutput() ? PrintJson({{"output_file", path}, {"size", buffer.size()}}) : 0;
}

int ReportCommand(const std::string& bufferPath, const std::string& reportPath,
                  const std::string& htmlPath) {
  SystemClock clock;
  WorkstationDos dos;
  std::vector<std::uint8_t> buffer;
  // A stage log's walk covers at most 32767 bytes; a buffer may carry slack behind it.
  constexpr std::uint64_t kLargestBuffer = 0x10000;
  if (const base::BoundedRead read = ReadHostFile(bufferPath, kLargestBuffer, buffer); !read.ok())
    return KitSession::Fail(read.error);
  StageLog log(buffer, clock);
  if (const std::string reason = log.Validate(); !reason.empty())
    return KitSession::Fail(bufferPath + ": not a stage log: " + reason);
  const auto written = [&dos](int result, const std::string& path) {
    switch (result) {
      case StageLog::kOk:
        return 0;
      case StageLog::kNoMemory:
        return KitSession::Fail("no memory for the report");
      default:
        // The output-file rule's reason when it refused the name, else the write failed.
        return KitSession::Fail(dos.lastRefusal().empty()
                                    ? path + ": the report could not be written"
                                    : dos.lastRefusal());
    }
  };
  if (const int status = written(log.WriteReport(dos, reportPath), reportPath); status != 0)
    return status;
  if (!htmlPath.empty()) {
    if (const int status =
            written(log.WriteHtmlReport(dos, htmlPath, {{}, {}, {}, bufferPath}), htmlPath);
        status != 0)
      return status;
  }
  return JsonOutput() ? PrintJson({{"output_file", reportPath},
                                   {"html_file", htmlPath.empty() ? Json(nullptr) : Json(htmlPath)},
                                   {"passings", log.Passings().size()},
                                   {"size", log.LogSize()}})
                      : 0;
}

void AddStageLogCommands(CLI::App& command, const GlobalOptions&) {
  CLI::App* stagelog = &command;
  stagelog->require_subcommand(1);

  auto args = std::make_shared<StageLogArgs>();
  CLI::App* init = stagelog->add_subcommand("init", "Write the initial 30-byte log");
  init->add_option("FILE", args->buffer, "Log file to write (raw bytes)")->required();
  init->callback([args] { ExitStatus() = InitCommand(args->buffer); });

  CLI::App* report = stagelog->add_subcommand("report", "Write the text report of a saved log");
  report->add_option("BUFFER", args->buffer, "Saved log (raw bytes)")->required();
  report->add_option("REPORT", args->report, "Report file to write (DOS line ends)")->required();
  report->add_option("--html", args->html, "Also write the report as an HTML page here");
  report->callback(
      [args] { ExitStatus() = ReportCommand(args->buffer, args->report, args->html); });
}

const Registration registration({"stagelog", "Stage-check log files (no board needed)",
                                 AddStageLogCommands});

}  // namespace

}  // namespace trevlo::kit
