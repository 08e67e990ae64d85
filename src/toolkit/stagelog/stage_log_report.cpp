// The stage log's text report: title, one table per passing, and the memory dump.
#include <ctime>
#include <new>

#include "formats/little_endian.h"
#include "toolkit/stagelog/nibbles.h"
#include "toolkit/stagelog/stage_log.h"
#include "toolkit/stagelog/text_format.h"

namespace trevlo::toolkit::stagelog {

namespace {

// The report shows record addresses as offsets into the log buffer, the dump's first row
// starting at 0x00000000. The log has no fixed place in memory (it is a copy of a firmware
// variable wherever the allocator put it), so its host address would tell the reader nothing
// and change from run to run; offsets match the dump rows and the variable's own bytes.
constexpr std::uint32_t ReportBase = 0;

const std::string DashLine = std::string(79, '-') + "\n";
const std::string EqualsLine = std::string(79, '=') + "\n";

std::uint32_t Address(std::size_t offset) {
  return ReportBase + static_cast<std::uint32_t>(offset);
}

std::int32_t Time32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int32_t>(formats::LoadLe32(bytes, offset));
}

void AppendLocalTime(std::string& text, const char* prefix, const std::tm& t) {
  AppendFormat(text, "%s%04d-%02d-%02d %02d:%02d:%02d", prefix, t.tm_year + 1900, t.tm_mon + 1,
               t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// A time field in local time; the empty text while it is not set (0 or less).
std::string TimeText(platform::Clock& clock, std::int32_t time) {
  std::string text;
  if (time > 0)
    AppendLocalTime(text, "", clock.LocalTime(time));
  return text;
}

const char* ResultText(int result) {
  static const char* const texts[] = {"None", "Processing ...", "Pass", "Fail", "Pending ..."};
  // No operation writes a result above 4; a log from elsewhere may hold one.
  return result >= 0 && result <= 4 ? texts[result] : "Unknown";
}

}  // namespace

std::string StageLog::ReportText() const {
  std::string text = DashLine;
  text += "                                Varnholt Report\n";
  AppendLocalTime(text, "                              ", clock.LocalTime(clock.Now()));
  text += "\n";
  text += DashLine;
  if (buffer.empty()) {
    text += "Record ... Initialize Fail!";
    return text;
  }
  const std::span<const std::uint8_t> bytes(buffer);
  const int passings = High(bytes[0]);
  if (passings == 0) {
    text += "Record ... Empty";
    return text;
  }
  text += "\n";

  // A level's items are shown only while its current index is not 0.
  const int passingCount = Low(bytes[0]) != 0 ? passings : 0;
  for (int i = 1; i <= passingCount; ++i) {
    const std::size_t passing = Locate(bytes, Level::Passing, {i});
    AppendFormat(text, "0x%08X                         Passing#%02d\n", Address(passing),
                 Low(bytes[passing]));
    text += EqualsLine;
    AppendFormat(text, "%-8s%-8s%-27s%-22s%-16s\n", "Stage#", "Patch#", "EnterTime/*EventTime",
                 "ExitTime", "Result/Event#");
    text += DashLine;
    const std::uint8_t stages = bytes[passing + 1];
    const int stageCount = Low(stages) != 0 ? High(stages) : 0;
    for (int j = 1; j <= stageCount; ++j) {
      const std::size_t stage = Locate(bytes, Level::Stage, {i, j});
      AppendFormat(text, "%02d%-14s%-27s%-22s%s\n", Low(bytes[stage]), "",
                   TimeText(clock, Time32(bytes, stage + 2)).c_str(),
                   TimeText(clock, Time32(bytes, stage + 6)).c_str(),
                   ResultText(High(bytes[stage])));
      const std::uint8_t patches = bytes[stage + 1];
      const int patchCount = Low(patches) != 0 ? High(patches) : 0;
      for (int k = 1; k <= patchCount; ++k) {
        if (k == 1)
          text += "        " + std::string(54, '-') + "\n";
        const std::size_t patch = Locate(bytes, Level::Patch, {i, j, k});
        AppendFormat(text, "%-8s%02d%-6s%-27s%-22s\n", "", Low(bytes[patch]), "",
                     TimeText(clock, Time32(bytes, patch + 2)).c_str(),
                     TimeText(clock, Time32(bytes, patch + 6)).c_str());
        const int eventCount = High(bytes[patch]) != 0 ? bytes[patch + 1] : 0;
        for (int l = 1; l <= eventCount; ++l) {
          const std::size_t event = Locate(bytes, Level::Event, {i, j, k, l});
          AppendFormat(text, "%-20s*%-44sEvent#%d\n", "",
                       TimeText(clock, Time32(bytes, event + 2)).c_str(),
                       static_cast<std::int16_t>(formats::LoadLe16(bytes, event)));
        }
      }
      text += DashLine;
    }
    text += "\n\n";
  }
  AppendDump(text);
  return text;
}

void StageLog::AppendDump(std::string& text) const {
  const std::size_t size = WalkSize(buffer);
  text += "                                  Memory Dump\n";
  text += EqualsLine;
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

// Writes `text` to `file` as a DOS text file would hold it.
bool WriteText(platform::DosFile& file, const std::string& text) {
  const std::string bytes = DosText(text);
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  return file.Write(data) == data.size();
}

}  // namespace

int StageLog::WriteReport(platform::Dos& dos, std::string_view fileName) const {
  if (fileName.empty())
    return FileError;
  // A log that does not hold together is refused before the file is touched, so an earlier
  // report under that name survives.
  if (!buffer.empty() && !Check(buffer).empty())
    return InvalidBuffer;
  std::string text;
  try {
    text = ReportText();
  } catch (const std::bad_alloc&) {
    return NoMemory;
  }
  const std::unique_ptr<platform::DosFile> file = dos.Open(fileName, "wb");
  if (!file)
    return FileError;
  const bool written = WriteText(*file, text);
  const bool closed = file->Close();
  return written && closed ? Ok : FileError;
}

int StageLog::WriteMemoryDump(platform::DosFile* file) const {
  if (file == nullptr)
    return FileError;
  if (buffer.empty())
    return NoBuffer;
  if (!Check(buffer).empty())
    return InvalidBuffer;
  std::string text;
  try {
    AppendDump(text);
  } catch (const std::bad_alloc&) {
    return NoMemory;
  }
  return WriteText(*file, text) ? Ok : FileError;
}

}  // namespace trevlo::toolkit::stagelog
