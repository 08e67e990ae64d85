// The stage log decoded into the items its reports show.
#include "formats/little_endian.h"
#include "toolkit/stagelog/nibbles.h"
#include "toolkit/stagelog/stage_log.h"
#include "toolkit/stagelog/stage_log_records.h"

namespace trevlo::toolkit::stagelog {

namespace {

// The cast keeps the bit pattern, so a stored value with its top bit set turns negative, and
// LocalTimeText shows it as empty text, just as it does 0.
std::int32_t Time32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int32_t>(formats::LoadLe32(bytes, offset));
}

}  // namespace

// Check runs over the whole buffer before a record is located, because the loops below index with
// offsets and counts taken from the log itself. An empty buffer and a log that fails Check both
// give an empty list, so a caller cannot tell them apart from the result.
std::vector<PassingView> StageLog::Passings() const {
  std::vector<PassingView> passings;
  if (buffer.empty() || !Check(buffer).empty())
    return passings;
  const std::span<const std::uint8_t> bytes(buffer);
  const std::uint8_t header = bytes[LogHeader::kPassings];
  // The low nibble is the current index and the high one the count: 0x31 lists three passings,
  // 0x30 none. Stages and patches follow the same rule.
  const int passingCount = Low(header) != 0 ? High(header) : 0;
  for (int i = 1; i <= passingCount; ++i) {
    // The reference stays valid for this round because passings grows again only in the next one;
    // the nested levels add to their own vectors.
    PassingView& passing = passings.emplace_back();
    // Locate takes one-based indexes, outermost level first, which is why the loops start at 1.
    passing.offset = Locate(bytes, Level::kPassing, {i});
    passing.number = Low(bytes[passing.offset + PassingRecord::kNumberResult]);
    passing.result = High(bytes[passing.offset + PassingRecord::kNumberResult]);
    passing.expectedStages = bytes[passing.offset + PassingRecord::kExpectedStages];
    const std::uint8_t stages = bytes[passing.offset + PassingRecord::kStages];
    const int stageCount = Low(stages) != 0 ? High(stages) : 0;
    for (int j = 1; j <= stageCount; ++j) {
      StageView& stage = passing.stages.emplace_back();
      stage.offset = Locate(bytes, Level::kStage, {i, j});
      stage.number = Low(bytes[stage.offset + StageRecord::kNumberResult]);
      stage.result = High(bytes[stage.offset + StageRecord::kNumberResult]);
      stage.enterTime = Time32(bytes, stage.offset + StageRecord::kEnterTime);
      stage.exitTime = Time32(bytes, stage.offset + StageRecord::kExitTime);
      const std::uint8_t patches = bytes[stage.offset + StageRecord::kPatches];
      const int patchCount = Low(patches) != 0 ? High(patches) : 0;
      for (int k = 1; k <= patchCount; ++k) {
        PatchView& patch = stage.patches.emplace_back();
        patch.offset = Locate(bytes, Level::kPatch, {i, j, k});
        patch.number = Low(bytes[patch.offset + PatchRecord::kNumberEvent]);
        patch.enterTime = Time32(bytes, patch.offset + PatchRecord::kEnterTime);
        patch.exitTime = Time32(bytes, patch.offset + PatchRecord::kExitTime);
        // Events have a whole byte for their count. The high nibble beside the patch number only
        // tells whether to list them.
        const int eventCount = High(bytes[patch.offset + PatchRecord::kNumberEvent]) != 0
                                   ? bytes[patch.offset + PatchRecord::kEventCount]
                                   : 0;
        for (int l = 1; l <= eventCount; ++l) {
          EventView& event = patch.events.emplace_back();
          event.offset = Locate(bytes, Level::kEvent, {i, j, k, l});
          // The code is signed: stored 0xFFFF becomes -1.
          event.code = static_cast<std::int16_t>(
              formats::LoadLe16(bytes, event.offset + EventRecord::kCode));
          event.time = Time32(bytes, event.offset + EventRecord::kTime);
        }
      }
    }
  }
  return passings;
}

}  // namespace trevlo::toolkit::stagelog
