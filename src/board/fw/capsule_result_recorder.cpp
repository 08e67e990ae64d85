/*
 * Works out, without changing the store, the list of variable writes that records one capsule
 * outcome in a ring of entries. The list must be applied in order, as a deletion stands before the
 * write that replaces the same variable.
 */
#include "board/fw/capsule_result_recorder.h"

#include <optional>

namespace trevlo::board::fw {

using formats::CapsuleResult;

CapsuleResultWrites CapsuleResultWritesFor(const VariableStore& store,
                                           const CapsuleResult& result) {
  unsigned next = 0;
  if (const StoredVariable* last =
          store.Find(WidenName(CapsuleResult::kLastName), CapsuleResult::kReportGuid)) {
    const std::optional<std::string> name = CapsuleResult::NameFromData(last->data);
    const std::optional<unsigned> index = name ? CapsuleResult::EntryIndex(*name) : std::nullopt;
    // A name that does not parse, or an index at or past the ring's size, leaves `next` at 0, so
    // no entry outside the ring is written.
    if (index && *index < CapsuleResult::kRingSize)
      next = (*index + 1) % CapsuleResult::kRingSize;
  }
  CapsuleResultWrites out;
  out.entryName = CapsuleResult::EntryName(next);
  const auto write = [&](std::string_view name, std::vector<std::uint8_t> data) {
    // A variable of that name with other attributes (left by other firmware) cannot be
    // rewritten; it is deleted first.
    const StoredVariable* old = store.Find(WidenName(name), CapsuleResult::kReportGuid);
    if (old != nullptr && old->attributes != CapsuleResult::kAttributes)
      out.writes.push_back({WidenName(name), CapsuleResult::kReportGuid, old->attributes, {}});
    out.writes.push_back(
        {WidenName(name), CapsuleResult::kReportGuid, CapsuleResult::kAttributes, std::move(data)});
  };
  // The entry goes before the variable that names it, so CapsuleLast is not changed ahead of its
  // entry.
  write(out.entryName, result.Encode());
  write(CapsuleResult::kLastName, CapsuleResult::NameData(out.entryName));
  const std::vector<std::uint8_t> max =
      CapsuleResult::NameData(CapsuleResult::EntryName(CapsuleResult::kRingSize - 1));
  const StoredVariable* stored =
      store.Find(WidenName(CapsuleResult::kMaxName), CapsuleResult::kReportGuid);
  // An already correct CapsuleMax adds no write.
  if (stored == nullptr || stored->data != max || stored->attributes != CapsuleResult::kAttributes)
    write(CapsuleResult::kMaxName, max);
  return out;
}

}  // namespace trevlo::board::fw
