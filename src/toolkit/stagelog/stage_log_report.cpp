// The stage log's text report: title, one table per passing, and the memory dump.
#include <ctime>
#include <new>

#include "toolkit/stagelog/nibbles.h"
#include "toolkit/stagelog/stage_log.h"
#include "toolkit/stagelog/stage_log_records.h"
#include "toolkit/stagelog/text_format.h"

namespace trevlo::toolkit::stagelog {

namespace {

// The report shows record addresses as offsets into the log buffer, the dump's first row
// starting at 0x00000000. The log has no fixed place in memory (it is a copy of a firmware
// variable wherever the allocator put it), so its host address would tell the reader nothing
// and change from run to run; offsets match the dump rows and the variable's own bytes.
constexpr std::uint32_t kReportBase = 0;

const std::string kDashLine = std::string(79, '-') + "\n";
const std::string kEqualsLine = std::string(79, '=') + "\n";

std::uint32_t Address(std::size_t offset) {
  return kReportBase + static_cast<std::uint32_t>(offset);
}

}  // namespace

std::string StageLog::ReportText() const {
  std::string text = kDashLine;
  text += "                                Varnholt Report\n";
  text += "                              " + LocalTimeText(clock.LocalTime(clock.Now()));
  text += "\n";
  text += kDashLine;
  if (buffer.empty()) {
    text += "Record ... Initialize Fail!";
    return text;
  }
  const std::span<const std::uint8_t> bytes(buffer);
  const int passings = High(bytes[LogHeader::kPassings]);
  if (passings == 0) {
    text += "Record ... Empty";
    return text;
  }
  text += "\n";

  for (const PassingView& passing : Passings()) {
    AppendFormat(text, "0x%08X                         Passing#%02d\n", Address(passing.offset),
                 passing.number);
    text += kEqualsLine;
    AppendFormat(text, "%-8s%-8s%-27s%-22s%-16s\n", "Stage#", "Patch#", "EnterTime/*EventTime",
                 "ExitTime", "Result/Event#");
    text += kDashLine;
    for (const StageView& stage : passing.stages) {
      AppendFormat(text, "%02d%-14s%-27s%-22s%s\n", stage.number, "",
                   LocalTimeText(clock, stage.enterTime).c_str(),
                   LocalTimeText(clock, stage.exitTime).c_str(), ResultText(stage.result));
      for (const PatchView& patch : stage.patches) {
        if (&patch == &stage.patches.front())
          text += "        " + std::string(54, '-') + "\n";
        AppendFormat(text, "%-8s%02d%-6s%-27s%-22s\n", "", patch.number, "",
                     LocalTimeText(clock, patch.enterTime).c_str(),
                     LocalTimeText(clock, patch.exitTime).c_str());
        for (const EventView& event : patch.events)
          AppendFormat(text, "%-20s*%-44sEvent#%d\n", "", LocalTimeText(clock, event.time).c_str(),
                       event.code);
      }
      text += kDashLine;
    }
    text += "\n\n";
  }
  AppendDump(text);
  return text;
}

void StageLog::AppendDump(std::string& text) const {
  const std::size_t size = WalkSize(buffer);
  text += "                                  Memory Dump\n";
  text += kEqualsLine;
  AppendFormat(text, "Address [0x%08X] - [0x%08X]\n", Address(0), Address(size));
  AppendFormat(text, "Variable Data Size = %d\n\n", static_cast<int>(size));
  text += "                       | 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
  text += "             " + std::string(59, '-') + "\n";
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 16 == 0)
      AppendFormat(text, "0x%08X : %08Xh | ", Address(i), static_cast<unsigned>(i));
    AppendFormat(text, "%02X ", buffer[i]);
    if (i % 16 == 15)
      text += "\n";
  }
  text += "\n\n";
}

namespace {

bool WriteBytes(platform::DosFile& file, const std::string& bytes) {
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  return file.Write(data) == data.size();
}

}  // namespace

int StageLog::WriteReport(platform::Dos& dos, std::string_view fileName) const {
  return WriteReportFile(dos, fileName, nullptr);
}

int StageLog::WriteHtmlReport(platform::Dos& dos, std::string_view fileName,
                              const LogSource& source) const {
  return WriteReportFile(dos, fileName, &source);
}

// The text report, or the HTML page when `htmlSource` names where the log came from.
int StageLog::WriteReportFile(platform::Dos& dos, std::string_view fileName,
                              const LogSource* htmlSource) const {
  if (fileName.empty())
    return kFileError;
  // A log that does not hold together is refused before the file is touched, so an earlier
  // report under that name survives.
  if (!buffer.empty() && !Check(buffer).empty())
    return kInvalidBuffer;
  std::string bytes;
  try {
    bytes = htmlSource != nullptr ? HtmlReportText(*htmlSource) : DosText(ReportText());
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  const std::unique_ptr<platform::DosFile> file = dos.Open(fileName, "wb");
  if (!file)
    return kFileError;
  const bool written = WriteBytes(*file, bytes);
  const bool closed = file->Close();
  return written && closed ? kOk : kFileError;
}

int StageLog::WriteMemoryDump(platform::DosFile* file) const {
  if (file == nullptr)
    return kFileError;
  if (buffer.empty())
    return kNoBuffer;
  if (!Check(buffer).empty())
    return kInvalidBuffer;
  std::string text;
  try {
    AppendDump(text);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return WriteBytes(*file, DosText(text)) ? kOk : kFileError;
}

}  // namespace trevlo::toolkit::stagelog
