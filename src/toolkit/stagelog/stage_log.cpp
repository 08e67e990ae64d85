#include "toolkit/stagelog/stage_log.h"

#include <new>

#include "formats/little_endian.h"
#include "toolkit/stagelog/nibbles.h"
#include "toolkit/stagelog/stage_log_records.h"
#include "toolkit/stagelog/text_format.h"

namespace trevlo::toolkit::stagelog {

namespace {

// Item numbers run 1 to 15 and then start again at 1.
int NextNumber(int number) {
  return number >= 15 ? 1 : number + 1;
}

// A count and current index of one level, as its parent holds them.
struct Counts {
  int count = 0;
  int current = 0;
};

// Passings, stages and patches carry their number in the low nibble of the same byte, and a
// passing's stage counts and a stage's patch counts share their place too.
constexpr std::size_t kNumberField = PassingRecord::kNumberResult;
static_assert(StageRecord::kNumberResult == kNumberField &&
              PatchRecord::kNumberEvent == kNumberField);
constexpr std::size_t kChildCountsField = PassingRecord::kStages;
static_assert(StageRecord::kPatches == kChildCountsField);

}  // namespace

// A working copy of the log that an operation edits. Every access is checked against the
// copy's bytes; one that falls outside (a record the counts do not reach) marks the edit as
// faulty instead of touching memory, and Commit then refuses it.
class StageLog::Edit {
 public:
  std::vector<std::uint8_t> bytes;
  bool fault = false;
  bool noMemory = false;

  std::uint8_t Get8(std::size_t record, std::size_t field) {
    return Reach(record, field, 1) ? bytes[record + field] : 0;
  }
  void Set8(std::size_t record, std::size_t field, std::uint8_t value) {
    if (Reach(record, field, 1))
      bytes[record + field] = value;
  }
  void SetHigh(std::size_t record, std::size_t field, int value) {
    Set8(record, field, Pack(value, Low(Get8(record, field))));
  }
  void Set16(std::size_t record, std::size_t field, std::uint16_t value) {
    if (Reach(record, field, 2))
      formats::StoreLe16(bytes, record + field, value);
  }
  void Set32(std::size_t record, std::size_t field, std::int32_t value) {
    if (Reach(record, field, 4))
      formats::StoreLe32(bytes, record + field, static_cast<std::uint32_t>(value));
  }

  // Makes the buffer at least `size` bytes long, the new bytes zero.
  void Pad(std::size_t size) {
    if (bytes.size() >= size)
      return;
    try {
      bytes.resize(size, 0);
    } catch (const std::bad_alloc&) {
      noMemory = true;
    }
  }

  // Keeps bytes [0, keepTo) and [resumeAt, end), drops the rest and appends a zeroed
  // skeleton of `skeleton` bytes: appending (keepTo = resumeAt = end), dropping the oldest
  // item of a level (its extent), or cutting the log at an item (resumeAt = end). The new
  // buffer is built whole before it replaces the old one.
  void Splice(std::size_t keepTo, std::size_t resumeAt, std::size_t end, std::size_t skeleton) {
    if (!(keepTo <= resumeAt && resumeAt <= end && end <= bytes.size())) {
      fault = true;
      return;
    }
    try {
      std::vector<std::uint8_t> fresh;
      fresh.reserve(keepTo + (end - resumeAt) + skeleton);
      fresh.insert(fresh.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keepTo));
      fresh.insert(fresh.end(), bytes.begin() + static_cast<std::ptrdiff_t>(resumeAt),
                   bytes.begin() + static_cast<std::ptrdiff_t>(end));
      fresh.resize(fresh.size() + skeleton, 0);
      bytes.swap(fresh);
    } catch (const std::bad_alloc&) {
      noMemory = true;
    }
  }

 private:
  bool Reach(std::size_t record, std::size_t field, std::size_t size) {
    if (record == kNoRecord || record > bytes.size() || bytes.size() - record < field + size) {
      fault = true;
      return false;
    }
    return true;
  }
};

StageLog::StageLog(std::vector<std::uint8_t>& logBuffer, platform::Clock& logClock)
    : headerSize(LogHeader::kSize),
      passingSize(PassingRecord::kSize),
      stageSize(StageRecord::kSize),
      patchSize(PatchRecord::kSize),
      eventSize(EventRecord::kSize),
      maxSize(static_cast<std::uint16_t>(
          headerSize +
          kMaxPassings *
              (passingSize +
               kMaxStages * (stageSize + kMaxPatches * (patchSize + kMaxEvents * eventSize))))),
      buffer(logBuffer),
      clock(logClock) {}

std::uint16_t StageLog::RecordSize(Level level) const {
  switch (level) {
    case Level::kPassing:
      return passingSize;
    case Level::kStage:
      return stageSize;
    case Level::kPatch:
      return patchSize;
    case Level::kEvent:
      break;
  }
  return eventSize;
}

// A new item of a level comes with one item of every level below it.
std::uint16_t StageLog::SkeletonSize(Level level) const {
  switch (level) {
    case Level::kPassing:
      return static_cast<std::uint16_t>(passingSize + stageSize + patchSize + eventSize);
    case Level::kStage:
      return static_cast<std::uint16_t>(stageSize + patchSize + eventSize);
    case Level::kPatch:
      return static_cast<std::uint16_t>(patchSize + eventSize);
    case Level::kEvent:
      break;
  }
  return eventSize;
}

// The walk: behind the header, each passing record followed by its stages, each stage record
// by its patches, each patch record by its events, as far as the counts say. `visit` sees
// each record once its bytes are known to be present and returns false to stop the walk.
template <typename Visit>
StageLog::WalkEnd StageLog::Walk(std::span<const std::uint8_t> bytes, Visit&& visit) const {
  WalkEnd result;
  std::size_t offset = headerSize;
  bool stopped = false;
  // Meets the record at `offset`: false when the walk ends here.
  const auto meet = [&](Level level, Position at) {
    const Record record{level, at, offset};
    if (offset > bytes.size() || bytes.size() - offset < RecordSize(level)) {
      result.overrun = true;
      result.failed = record;
      return false;
    }
    if (!visit(record)) {
      stopped = true;
      return false;
    }
    return true;
  };
  if (bytes.size() < headerSize) {
    result.overrun = true;
    return result;
  }
  const int passings = High(bytes[LogHeader::kPassings]);
  for (int i = 1; i <= passings; ++i) {
    if (!meet(Level::kPassing, {i}))
      return result;
    const int stages = High(bytes[offset + PassingRecord::kStages]);
    offset += passingSize;
    for (int j = 1; j <= stages; ++j) {
      if (!meet(Level::kStage, {i, j}))
        return result;
      const int patches = High(bytes[offset + StageRecord::kPatches]);
      offset += stageSize;
      for (int k = 1; k <= patches; ++k) {
        if (!meet(Level::kPatch, {i, j, k}))
          return result;
        const int events = bytes[offset + PatchRecord::kEventCount];
        offset += patchSize;
        for (int l = 1; l <= events; ++l) {
          if (!meet(Level::kEvent, {i, j, k, l}))
            return result;
          offset += eventSize;
        }
      }
    }
  }
  if (!stopped)
    result.end = offset;
  return result;
}

std::size_t StageLog::Find(std::span<const std::uint8_t> bytes, Level level, Position at,
                           bool exact) const {
  std::size_t found = kNoRecord;
  std::size_t last = kNoRecord;
  Walk(bytes, [&](const Record& record) {
    if (record.level != level)
      return true;
    last = record.offset;
    if (record.at.passing == at.passing && record.at.stage == at.stage &&
        record.at.patch == at.patch && record.at.event == at.event) {
      found = record.offset;
      return false;
    }
    return true;
  });
  if (found != kNoRecord || exact)
    return found;
  return last;
}

std::size_t StageLog::WalkSize(std::span<const std::uint8_t> bytes) const {
  const WalkEnd end = Walk(bytes, [](const Record&) { return true; });
  return end.overrun ? kNoRecord : end.end;
}

namespace {

const char* LevelName(int level) {
  static const char* const names[] = {"passing", "stage", "patch", "event"};
  return names[level];
}

const char* LevelPlural(int level) {
  static const char* const names[] = {"passings", "stages", "patches", "events"};
  return names[level];
}

// Whether a level's count and current index hold together: within the limit, and the
// current item the last one, or none current while at most the first slot is there.
bool CountsHold(Counts counts, int limit) {
  return counts.count <= limit && counts.current <= counts.count &&
         (counts.current != 0 ? counts.current == counts.count : counts.count <= 1);
}

// Why they do not. `level` is the level counted (0 passings ... 3 events); `where` names
// the parent.
std::string CountsReason(const std::string& where, int level, Counts counts, int limit) {
  std::string reason;
  if (counts.count > limit) {
    AppendFormat(reason, "%s holds %d %s, more than %d", where.c_str(), counts.count,
                 LevelPlural(level), limit);
  } else if (counts.current > counts.count) {
    AppendFormat(reason, "%s: current %s %d is past its %d %s", where.c_str(), LevelName(level),
                 counts.current, counts.count, LevelPlural(level));
  } else if (counts.current != 0 && counts.current != counts.count) {
    AppendFormat(reason, "%s: current %s %d is not its last of %d", where.c_str(), LevelName(level),
                 counts.current, counts.count);
  } else if (counts.current == 0 && counts.count > 1) {
    AppendFormat(reason, "%s: no current %s, yet %d %s", where.c_str(), LevelName(level),
                 counts.count, LevelPlural(level));
  }
  return reason;
}

std::string Describe(int level, int i, int j, int k, int l, std::size_t offset) {
  std::string text;
  AppendFormat(text, "passing %d", i);
  if (level >= 1)
    AppendFormat(text, " stage %d", j);
  if (level >= 2)
    AppendFormat(text, " patch %d", k);
  if (level >= 3)
    AppendFormat(text, " event %d", l);
  AppendFormat(text, " at offset %zu", offset);
  return text;
}

}  // namespace

std::string StageLog::Check(std::span<const std::uint8_t> bytes) const {
  if (bytes.size() < headerSize)
    return "the log buffer is empty";
  const Counts passings{High(bytes[LogHeader::kPassings]), Low(bytes[LogHeader::kPassings])};
  if (!CountsHold(passings, kMaxPassings))
    return CountsReason("the log", 0, passings, kMaxPassings);
  std::string reason;
  const WalkEnd end = Walk(bytes, [&](const Record& record) {
    const std::uint8_t* data = bytes.data() + record.offset;
    Counts counts{High(data[kChildCountsField]), Low(data[kChildCountsField])};
    int limit = record.level == Level::kPassing ? kMaxStages : kMaxPatches;
    if (record.level == Level::kPatch) {
      counts = {data[PatchRecord::kEventCount], High(data[PatchRecord::kNumberEvent])};
      limit = kMaxEvents;
    }
    if (record.level == Level::kEvent || CountsHold(counts, limit))
      return true;
    const int level = static_cast<int>(record.level);
    reason = CountsReason(Describe(level, record.at.passing, record.at.stage, record.at.patch,
                                   record.at.event, record.offset),
                          level + 1, counts, limit);
    return false;
  });
  if (end.overrun) {
    const Record& failed = end.failed;
    AppendFormat(reason, "%s runs past the end of the %zu-byte buffer",
                 Describe(static_cast<int>(failed.level), failed.at.passing, failed.at.stage,
                          failed.at.patch, failed.at.event, failed.offset)
                     .c_str(),
                 bytes.size());
  }
  return reason;
}

std::string StageLog::Validate() const {
  return buffer.empty() ? std::string() : Check(buffer);
}

int StageLog::InitLog() {
  Edit fresh;
  fresh.Pad(headerSize + SkeletonSize(Level::kPassing));
  if (fresh.noMemory)
    return kNoMemory;
  const std::size_t passing = headerSize;
  const std::size_t stage = passing + passingSize;
  const std::size_t patch = stage + stageSize;
  fresh.Set8(0, LogHeader::kPassings, 0x10);          // one passing, none current
  fresh.Set8(passing, PassingRecord::kStages, 0x10);  // one stage, none current
  fresh.Set8(stage, StageRecord::kPatches, 0x10);     // one patch, none current
  fresh.Set8(patch, PatchRecord::kEventCount, 0x01);  // one event
  buffer.swap(fresh.bytes);
  return kOk;
}

void StageLog::ReleaseLog() {
  std::vector<std::uint8_t>().swap(buffer);
}

std::int16_t StageLog::LogSize() const {
  if (buffer.empty())
    return kNoBuffer;
  if (!Check(buffer).empty())
    return kInvalidBuffer;
  return static_cast<std::int16_t>(WalkSize(buffer));
}

std::size_t StageLog::FindChecked(Level level, Position at) const {
  if (buffer.empty() || !Check(buffer).empty())
    return kNoRecord;
  return Find(buffer, level, at, false);
}

std::size_t StageLog::FindPassing(int i) const {
  return FindChecked(Level::kPassing, {i});
}

std::size_t StageLog::FindStage(int i, int j) const {
  return FindChecked(Level::kStage, {i, j});
}

std::size_t StageLog::FindPatch(int i, int j, int k) const {
  return FindChecked(Level::kPatch, {i, j, k});
}

std::size_t StageLog::FindEvent(int i, int j, int k, int l) const {
  return FindChecked(Level::kEvent, {i, j, k, l});
}

std::int32_t StageLog::Now() const {
  return static_cast<std::int32_t>(clock.Now());
}

int StageLog::Begin(Edit& edit) const {
  if (buffer.empty())
    return kNoBuffer;
  if (!Check(buffer).empty())
    return kInvalidBuffer;
  try {
    edit.bytes = buffer;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return kOk;
}

int StageLog::BeginInPassing(Edit& edit, int& passingNumber, std::size_t& passingOffset) const {
  if (const int refused = Begin(edit); refused != kOk)
    return refused;
  passingNumber = Low(edit.bytes[LogHeader::kPassings]);
  if (passingNumber == 0)
    return kNoPassing;
  passingOffset = Locate(edit.bytes, Level::kPassing, {passingNumber});
  return kOk;
}

int StageLog::BeginInStage(Edit& edit, InStage& at) const {
  if (const int refused = BeginInPassing(edit, at.passing, at.passingOffset); refused != kOk)
    return refused;
  at.stage = Low(edit.Get8(at.passingOffset, PassingRecord::kStages));
  return at.stage == 0 ? kNoStage : kOk;
}

int StageLog::Commit(Edit& edit, int result) {
  if (edit.noMemory)
    return kNoMemory;
  if (edit.fault || !Check(edit.bytes).empty())
    return kInvalidBuffer;
  buffer.swap(edit.bytes);
  return result;
}

// The items of one level under one parent record (the header for passings) while a new item
// is entered: where the parent keeps their count and current index, how many the level
// holds, and the steps that make room.
class StageLog::ItemSlots {
 public:
  ItemSlots(const StageLog& owner, Edit& logEdit, Level itemLevel, Position parentAt,
            std::size_t parentRecord)
      : log(owner),
        edit(logEdit),
        level(itemLevel),
        parent(parentAt),
        parentOffset(parentRecord),
        events(itemLevel == Level::kEvent),
        // The header holds the passings' count and current index in its nibbles, a passing
        // or a stage its children's in byte 1; a patch its event count in byte 1 and the
        // current event in the high nibble of byte 0.
        countsField(itemLevel == Level::kPassing ? LogHeader::kPassings
                    : events                     ? PatchRecord::kEventCount
                                                 : kChildCountsField) {
    switch (itemLevel) {
      case Level::kPassing:
        limit = kMaxPassings;
        index = &parent.passing;
        break;
      case Level::kStage:
        limit = kMaxStages;
        index = &parent.stage;
        break;
      case Level::kPatch:
        limit = kMaxPatches;
        index = &parent.patch;
        break;
      case Level::kEvent:
        break;
    }
    const std::uint8_t packed = edit.Get8(parentOffset, countsField);
    counts = {High(packed), Low(packed)};
    if (events)
      counts = {packed, High(edit.Get8(parentOffset, PatchRecord::kNumberEvent))};
  }
  ItemSlots(const ItemSlots&) = delete;
  ItemSlots& operator=(const ItemSlots&) = delete;

  // A restart first when asked, then the first slot when nothing is current, the oldest item
  // dropped when the level is full, or a skeleton appended.
  Entered Enter(int restart) {
    if (counts.current != 0 && restart >= 1 && restart <= counts.count)
      Restart(restart);
    Entered entered;
    if (counts.current == 0)
      entered = EnterFirstSlot();
    else if (counts.current >= limit)
      entered = DropOldest();
    else
      entered = Append();
    Store();
    return entered;
  }

 private:
  std::size_t LocateItem(int n) {
    *index = n;
    return log.Locate(edit.bytes, level, parent);
  }

  void Store() {
    if (events) {
      edit.Set8(parentOffset, PatchRecord::kEventCount, static_cast<std::uint8_t>(counts.count));
      edit.SetHigh(parentOffset, PatchRecord::kNumberEvent, counts.current);
    } else {
      edit.Set8(parentOffset, countsField, Pack(counts.count, counts.current));
    }
  }

  void Restart(int restart) {
    const std::size_t end = log.WalkSize(edit.bytes);
    if (restart == 1) {
      // Restart at the first item: everything of this level goes, and a cleared skeleton
      // stands in its place, so the item is entered as into a fresh log (count 1, none
      // current, and no count inside the slot reaching beyond it).
      edit.Splice(LocateItem(1), end, end, log.SkeletonSize(level));
      counts = {1, 0};
    } else {
      edit.Splice(LocateItem(restart), end, end, 0);
      counts = {restart - 1, restart - 1};
    }
    Store();
  }

  // The first slot: the skeleton that stands there (from InitLog, a restart or the item just
  // entered above), or the end of the log when the level holds nothing at all. A log kept
  // without the slack behind its last record (only the bytes the walk covers) gets the
  // missing bytes of the slot back as zeros, so it is as good as the buffer it came from.
  Entered EnterFirstSlot() {
    std::size_t slot = kNoRecord;
    if (counts.count == 0) {
      slot = log.WalkSize(edit.bytes);
      counts.count = 1;
    } else {
      slot = LocateItem(1);
    }
    if (slot != kNoRecord)
      edit.Pad(slot + log.SkeletonSize(level));
    counts.current = 1;
    return {1, 1};
  }

  // A full level: the oldest item goes and a skeleton is appended; the new item carries the
  // number after the newest one's.
  Entered DropOldest() {
    const int number =
        events ? 0 : NextNumber(Low(edit.Get8(LocateItem(counts.current), kNumberField)));
    const std::size_t end = log.WalkSize(edit.bytes);
    const std::size_t first = LocateItem(1);
    edit.Splice(first, LocateItem(2), end, log.SkeletonSize(level));
    return {counts.current, number};
  }

  Entered Append() {
    const std::size_t end = log.WalkSize(edit.bytes);
    edit.Splice(end, end, end, log.SkeletonSize(level));
    ++counts.current;
    ++counts.count;
    return {counts.current, counts.current};
  }

  const StageLog& log;
  Edit& edit;
  const Level level;
  Position parent;
  const std::size_t parentOffset;
  const bool events;
  const std::size_t countsField;
  int limit = kMaxEvents;
  int* index = &parent.event;
  Counts counts;
};

// Makes room for a new item of `level` under the parent record at `parentOffset` (position
// `parent`; the header for passings) and enters it in the parent's counts. Gives the new
// current index and the number the item is to carry.
StageLog::Entered StageLog::EnterItem(Edit& edit, Level level, Position parent,
                                      std::size_t parentOffset, int restart) const {
  ItemSlots slots(*this, edit, level, parent, parentOffset);
  return slots.Enter(restart);
}

int StageLog::EnterPassing(int code, int restart) {
  Edit edit;
  if (const int refused = Begin(edit); refused != kOk)
    return refused;
  const Entered entered = EnterItem(edit, Level::kPassing, {}, 0, restart);
  const std::size_t passing = Locate(edit.bytes, Level::kPassing, {entered.current});
  edit.Set8(passing, PassingRecord::kNumberResult, Pack(kResultRunning, entered.number));
  edit.Set8(passing, PassingRecord::kExpectedStages, static_cast<std::uint8_t>(code));
  edit.Set8(passing, PassingRecord::kStages, 0x10);  // one stage, none current
  return Commit(edit, kOk);
}

int StageLog::ExitPassing() {
  Edit edit;
  int i = 0;
  std::size_t passing = 0;
  if (const int refused = BeginInPassing(edit, i, passing); refused != kOk)
    return refused;
  const int stages = High(edit.Get8(passing, PassingRecord::kStages));
  const int expected = edit.Get8(passing, PassingRecord::kExpectedStages);
  bool passed = stages == expected;
  for (int j = 1; passed && j <= expected; ++j) {
    const std::size_t stage = Locate(edit.bytes, Level::kStage, {i, j});
    passed = High(edit.Get8(stage, StageRecord::kNumberResult)) != kResultFail;
  }
  edit.SetHigh(passing, PassingRecord::kNumberResult, passed ? kResultPass : kResultFail);
  return Commit(edit, passed ? kOk : kPassingFailed);
}

int StageLog::EnterStage(int restart) {
  Edit edit;
  int i = 0;
  std::size_t passing = 0;
  if (const int refused = BeginInPassing(edit, i, passing); refused != kOk)
    return refused;
  const std::int32_t now = Now();
  const int current = Low(edit.Get8(passing, PassingRecord::kStages));
  if (restart > 0 && restart - current > 1)
    return kRestartTooFar;
  // The stage before the new one must have passed: the one before the restart point, or the
  // current stage when a new stage is added.
  const int before = restart > 0 ? restart - 1 : current;
  if (before > 0) {
    const std::size_t stage = Locate(edit.bytes, Level::kStage, {i, before});
    if (High(edit.Get8(stage, StageRecord::kNumberResult)) != kResultPass)
      return kStageNotPassed;
  }
  const Entered entered = EnterItem(edit, Level::kStage, {i}, passing, restart);
  const std::size_t stage = Locate(edit.bytes, Level::kStage, {i, entered.current});
  edit.Set8(stage, StageRecord::kNumberResult, Pack(kResultRunning, entered.number));
  edit.Set8(stage, StageRecord::kPatches, 0x10);  // one patch, none current
  edit.Set32(stage, StageRecord::kEnterTime, now);
  edit.Set32(stage, StageRecord::kExitTime, 0);
  if (const int result = EnterPatchIn(edit, 0, now); result != kOk)
    return result;
  return Commit(edit, kOk);
}

int StageLog::ExitStage(int failed, int index) {
  Edit edit;
  InStage at;
  if (const int refused = BeginInStage(edit, at); refused != kOk)
    return refused;
  const auto [i, passing, j] = at;
  if (j != index)
    return kNoStage;
  const std::int32_t now = Now();
  const std::size_t stage = Locate(edit.bytes, Level::kStage, {i, j});
  edit.Set32(stage, StageRecord::kExitTime, now);
  edit.SetHigh(stage, StageRecord::kNumberResult, failed != 0 ? kResultFail : kResultPass);
  if (const int k = Low(edit.Get8(stage, StageRecord::kPatches)); k != 0)
    edit.Set32(Locate(edit.bytes, Level::kPatch, {i, j, k}), PatchRecord::kExitTime, now);
  return Commit(edit, kOk);
}

int StageLog::EnterPatch(int restart) {
  Edit edit;
  InStage at;
  if (const int refused = BeginInStage(edit, at); refused != kOk)
    return refused;
  if (const int result = EnterPatchIn(edit, restart, Now()); result != kOk)
    return result;
  return Commit(edit, kOk);
}

// Enters a patch of the current stage of the current passing, which the caller has checked.
int StageLog::EnterPatchIn(Edit& edit, int restart, std::int32_t now) const {
  const int i = Low(edit.bytes[LogHeader::kPassings]);
  const std::size_t passing = Locate(edit.bytes, Level::kPassing, {i});
  const int j = Low(edit.Get8(passing, PassingRecord::kStages));
  const std::size_t stage = Locate(edit.bytes, Level::kStage, {i, j});
  const int patchesBefore = High(edit.Get8(stage, StageRecord::kPatches));
  const int currentBefore = Low(edit.Get8(stage, StageRecord::kPatches));
  // Starting a one-patch stage over from its first patch starts the stage over in time too.
  if (restart == 1 && currentBefore != 0 && patchesBefore == 1)
    edit.Set32(stage, StageRecord::kEnterTime, now);
  const Entered entered = EnterItem(edit, Level::kPatch, {i, j}, stage, restart);
  edit.SetHigh(stage, StageRecord::kNumberResult, kResultRunning);
  const std::size_t patch = Locate(edit.bytes, Level::kPatch, {i, j, entered.current});
  edit.Set8(patch, PatchRecord::kNumberEvent, Pack(0, entered.number));  // no current event
  edit.Set8(patch, PatchRecord::kEventCount, 1);                         // one event slot
  edit.Set32(patch, PatchRecord::kEnterTime, now);
  edit.Set32(patch, PatchRecord::kExitTime, 0);
  if (entered.current > 1)
    edit.Set32(Locate(edit.bytes, Level::kPatch, {i, j, entered.current - 1}),
               PatchRecord::kExitTime, now);
  return kOk;
}

int StageLog::AddEvent(int code, int restart) {
  Edit edit;
  InStage at;
  if (const int refused = BeginInStage(edit, at); refused != kOk)
    return refused;
  const auto [i, passing, j] = at;
  const std::size_t stage = Locate(edit.bytes, Level::kStage, {i, j});
  const int k = Low(edit.Get8(stage, StageRecord::kPatches));
  if (k == 0)
    return kNoPatch;
  const std::int32_t now = Now();
  const std::size_t patch = Locate(edit.bytes, Level::kPatch, {i, j, k});
  const Entered entered = EnterItem(edit, Level::kEvent, {i, j, k}, patch, restart);
  const std::size_t event = Locate(edit.bytes, Level::kEvent, {i, j, k, entered.current});
  edit.Set16(event, EventRecord::kCode, static_cast<std::uint16_t>(code));
  edit.Set32(event, EventRecord::kTime, now);
  return Commit(edit, kOk);
}

}  // namespace trevlo::toolkit::stagelog
