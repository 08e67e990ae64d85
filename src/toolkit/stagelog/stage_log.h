#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dos.h"
#include "toolkit/stagelog/log_source.h"
#include "toolkit/stagelog/stage_log_view.h"

namespace trevlo::toolkit::stagelog {

// The log of a staged test run, kept as one byte buffer small enough for a firmware variable:
// a depth-first flattening of passings, their stages, the stages' patches and the patches'
// events, in which every count and current index is a 4-bit field (the event count 8 bits).
//
//   header   1 byte   bits 7-4 passing count, bits 3-0 current passing
//   passing  3 bytes  [0] bits 3-0 number, 7-4 result; [1] stage count / current stage;
//                     [2] expected number of stages
//   stage   10 bytes  [0] number / result; [1] patch count / current patch;
//                     [2..5] enter time; [6..9] exit time (32-bit signed, little-endian)
//   patch   10 bytes  [0] bits 3-0 number, 7-4 current event; [1] event count;
//                     [2..5] enter time; [6..9] exit time
//   event    6 bytes  [0..1] event code; [2..5] time
//
// (the fields' offsets by name: stage_log_records.h)
//
// Positions are 1-based; a current index of 0 means no item of that level has been entered.
// Every size and position follows the counts alone (the walk); the current item of every
// level is always the last one of its level in the buffer, so new items are appended at the
// end as zeroed skeletons. At most 4 passings, 8 stages, 8 patches and 4 events remain; one
// more drops the oldest of its level.
//
// StageLog does not own the buffer: it edits the caller's vector, which it replaces whenever
// the log changes size. An empty vector is "no buffer". The buffer is untrusted (it is read
// back from a firmware variable), so every operation first checks that it holds together
// (Validate) and refuses it otherwise. Each change is made on a copy and handed back only
// when it is complete and the result holds together too, so a refused operation, or one
// whose allocation fails, leaves the caller's buffer exactly as it was. A log kept with only
// the LogSize bytes its walk covers serves as well as the whole buffer: the slack of the
// skeleton it was last given comes back as zeros when an item is entered into it.
class StageLog {
 public:
  // Results. -3 and -4 mean different things to different operations; see each one.
  static constexpr int kOk = 0;
  static constexpr int kNoBuffer = -1;
  static constexpr int kNoPassing = -2;
  static constexpr int kPassingFailed = -3;   // ExitPassing: the verdict is "failed"
  static constexpr int kStageNotPassed = -3;  // EnterStage: the stage before has not passed
  static constexpr int kNoStage = -3;         // no current stage (or not the one named)
  static constexpr int kRestartTooFar = -4;   // EnterStage: more than one beyond the current
  static constexpr int kNoPatch = -4;         // AddEvent: the stage has no current patch
  static constexpr int kInvalidBuffer = -5;   // the buffer does not hold together
  static constexpr int kNoMemory = -6;        // a buffer could not be allocated
  static constexpr int kFileError = -7;       // report: no file name, or it could not be written

  // Results of passings (1-3) and stages (0-4).
  static constexpr int kResultNone = 0;
  static constexpr int kResultRunning = 1;
  static constexpr int kResultPass = 2;
  static constexpr int kResultFail = 3;
  static constexpr int kResultPending = 4;

  // Level limits.
  static constexpr int kMaxPassings = 4;
  static constexpr int kMaxStages = 8;
  static constexpr int kMaxPatches = 8;
  static constexpr int kMaxEvents = 4;

  // What the find operations give for a record that is not there.
  static constexpr std::size_t kNoRecord = std::numeric_limits<std::size_t>::max();

  // `logBuffer` is the caller's log (empty: none); `logClock` gives the times the operations
  // record and the report's local times.
  StageLog(std::vector<std::uint8_t>& logBuffer, platform::Clock& logClock);
  StageLog(const StageLog&) = delete;
  StageLog& operator=(const StageLog&) = delete;

  // Puts the initial 30-byte log in the caller's buffer: one passing skeleton holding one
  // stage, one patch and one event, nothing current. kOk or kNoMemory.
  int InitLog();
  // Releases the buffer; the caller's vector is left empty.
  void ReleaseLog();

  // The size the walk covers; kNoBuffer, or kInvalidBuffer for a buffer that fails Validate.
  std::int16_t LogSize() const;
  // The size of a log full at every level: 9037.
  std::int32_t MaxSize() const { return maxSize; }

  // Offset of a record in the buffer. For a position that does not exist, the last record of
  // that level the walk passed; kNoRecord when it passed none, without a buffer, or for a
  // buffer that fails Validate.
  std::size_t FindPassing(int i) const;
  std::size_t FindStage(int i, int j) const;
  std::size_t FindPatch(int i, int j, int k) const;
  std::size_t FindEvent(int i, int j, int k, int l) const;

  // A restart index of 0 adds a new item; n from 1 to the level's count discards item n and
  // everything after it at that level and adds the new item in its place.

  // Enters a passing expecting `code` stages (low 8 bits). kOk, kNoBuffer, kInvalidBuffer,
  // kNoMemory.
  int EnterPassing(int code, int restart);
  // The verdict on the current passing: kOk (passed) or kPassingFailed, written into the
  // passing as its result; kNoBuffer, kNoPassing, kInvalidBuffer.
  int ExitPassing();
  // Enters a stage and its first patch. kNoBuffer, kNoPassing, kStageNotPassed, kRestartTooFar,
  // kInvalidBuffer, kNoMemory, or the result of entering the patch.
  int EnterStage(int restart);
  // Ends stage `index`, which must be the current one (else kNoStage): passed, or failed when
  // `failed` is not 0. kOk, kNoBuffer, kNoPassing, kNoStage, kInvalidBuffer.
  int ExitStage(int failed, int index);
  // Enters a patch of the current stage. kOk, kNoBuffer, kNoPassing, kNoStage, kInvalidBuffer,
  // kNoMemory.
  int EnterPatch(int restart);
  // Adds an event (low 16 bits of `code`) to the current patch. kOk, kNoBuffer, kNoPassing,
  // kNoStage, kNoPatch, kInvalidBuffer, kNoMemory.
  int AddEvent(int code, int restart);

  // Checks the buffer against its own counts and the level limits: every record the counts
  // cover lies within the bytes; no level holds more than its limit; every current index is
  // 0 or its level's count (the last item), and 0 only while at most one item (the skeleton
  // slot) is there. The empty text when the buffer holds together (or there is none to
  // check), else the first reason it does not.
  std::string Validate() const;

  // Writes the text report to `fileName` through `dos` (replacing the file, DOS text line
  // ends): a title with the local time of writing, a table per passing and the memory dump.
  // Without a buffer or with no passing the file says so. kOk; kInvalidBuffer (the file is not
  // touched); kFileError for an empty name or a file that could not be opened or written;
  // kNoMemory.
  int WriteReport(platform::Dos& dos, std::string_view fileName) const;
  // The passings, stages, patches and events the reports show (none without a buffer or for
  // one that fails Validate).
  std::vector<PassingView> Passings() const;

  // Writes the report as one self-contained HTML page to `fileName` through `dos`: the board
  // the log came from (`source`) at the top, then each passing as a timeline (stages and
  // their patches as bars on a time axis coloured by result, events as marks with their
  // codes, labels kept clear of each other and of the bars), its verdict, the same table as
  // the text report, and the memory dump. Results as WriteReport.
  int WriteHtmlReport(platform::Dos& dos, std::string_view fileName, const LogSource& source) const;
  // Writes the memory dump section into an open file. kOk; kNoBuffer or kInvalidBuffer (nothing
  // written); kFileError for no file or a failed write; kNoMemory.
  int WriteMemoryDump(platform::DosFile* file) const;

  // Record sizes the walk uses, and the maximum buffer size computed from them.
  const std::uint16_t headerSize;
  const std::uint16_t passingSize;
  const std::uint16_t stageSize;
  const std::uint16_t patchSize;
  const std::uint16_t eventSize;
  const std::uint16_t maxSize;

 private:
  enum class Level { kPassing, kStage, kPatch, kEvent };
  // A record's position: passing i, stage j, patch k, event l (0 where not applicable).
  struct Position {
    int passing = 0;
    int stage = 0;
    int patch = 0;
    int event = 0;
  };
  struct Record {
    Level level;
    Position at;
    std::size_t offset;
  };
  // The end of a walk: the offset reached, or the first record that does not fit.
  struct WalkEnd {
    std::size_t end = 0;
    bool overrun = false;
    Record failed{Level::kPassing, {}, 0};
  };
  class Edit;
  class ItemSlots;
  struct Entered {
    int current = 0;
    int number = 0;
  };

  template <typename Visit>
  WalkEnd Walk(std::span<const std::uint8_t> bytes, Visit&& visit) const;
  std::size_t Find(std::span<const std::uint8_t> bytes, Level level, Position at, bool exact) const;
  std::size_t Locate(std::span<const std::uint8_t> bytes, Level level, Position at) const {
    return Find(bytes, level, at, true);
  }
  std::size_t FindChecked(Level level, Position at) const;
  std::size_t WalkSize(std::span<const std::uint8_t> bytes) const;
  std::string Check(std::span<const std::uint8_t> bytes) const;
  std::uint16_t RecordSize(Level level) const;
  std::uint16_t SkeletonSize(Level level) const;

  int Begin(Edit& edit) const;
  // Begin, then the current passing: its number and the offset of its record; kNoPassing when
  // no passing is current.
  int BeginInPassing(Edit& edit, int& passingNumber, std::size_t& passingOffset) const;
  // The current passing (its number and the offset of its record) and its current stage.
  struct InStage {
    int passing = 0;
    std::size_t passingOffset = 0;
    int stage = 0;
  };
  // BeginInPassing, then the current stage's number; kNoStage when no stage is current.
  int BeginInStage(Edit& edit, InStage& at) const;
  int Commit(Edit& edit, int result);
  Entered EnterItem(Edit& edit, Level level, Position parent, std::size_t parentOffset,
                    int restart) const;
  int EnterPatchIn(Edit& edit, int restart, std::int32_t now) const;
  std::int32_t Now() const;

  std::string ReportText() const;
  std::string HtmlReportText(const LogSource& source) const;
  int WriteReportFile(platform::Dos& dos, std::string_view fileName,
                      const LogSource* htmlSource) const;
  void AppendDump(std::string& text) const;

  std::vector<std::uint8_t>& buffer;
  platform::Clock& clock;
};

}  // namespace trevlo::toolkit::stagelog
