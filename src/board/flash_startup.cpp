/*
 * Carries out a pending flash request at start-up: looks the request variable up in the firmware's
 * store, has CheckFlashRequest judge it and the package on drive C, flashes an accepted image and
 * then tries to delete the request, whether it was flashed or refused. The result records the
 * versions before and after, the request and the outcome, and the optional step sink receives the
 * progress lines.
 */
#include "board/flash_startup.h"

#include "board/identity_placement.h"
#include "board/virtual_board.h"

namespace trevlo::board {
namespace {

using formats::FlashRequest;

// Empty when no identity record is running, which Shown turns into words for the report.
std::string RunningVersion(const BoardFirmware& firmware) {
  const auto& running = firmware.runningRecord();
  return running ? VersionText(running->record) : std::string();
}

std::string Shown(const std::string& version) {
  return version.empty() ? "without an identity record" : version;
}

}  // namespace

const char* FlashOutcomeName(FlashStartUpResult::Outcome outcome) {
  switch (outcome) {
    case FlashStartUpResult::Outcome::kFlashed:
      return "flashed";
    case FlashStartUpResult::Outcome::kRefused:
      return "refused";
    case FlashStartUpResult::Outcome::kNone:
      break;
  }
  return "none";
}

FlashStartUpResult FlashStartUp::Run(VirtualBoard& board, const StepSink& step) {
  const auto report = [&](const std::string& line) {
    if (step)
      step(line);
  };
  BoardFirmware& firmware = board.firmware();
  VariableStore& store = firmware.variables();
  FlashStartUpResult result;
  result.versionBefore = RunningVersion(firmware);
  // Preset so that the early return below already holds a matching pair of versions.
  result.versionAfter = result.versionBefore;

  const std::u16string name = WidenName(FlashRequest::kVariableName);
  const StoredVariable* variable = store.Find(name, FlashRequest::kVendorGuid);
  if (variable == nullptr) {
    result.reason = "no flash request";
    report("no flash request (" + std::string(FlashRequest::kVariableName) +
           "): the firmware stays " + Shown(result.versionBefore));
    return result;
  }
  // Attributes and data are taken now, since the flash and the deletion further down come before
  // their last use.
  const std::uint32_t attributes = variable->attributes;
  result.requestBytes = variable->data;
  report("flash request " + std::string(FlashRequest::kVariableName) + " found, " +
         std::to_string(variable->data.size()) + " bytes");

  FlashPolicy policy;
  // These callbacks capture local references, so they are valid only during this call.
  policy.acceptsCapsule = [&](const formats::Guid& guid) { return firmware.AcceptsCapsule(guid); };
  if (const auto& running = firmware.runningRecord())
    policy.boardModel = ModelText(running->record);
  policy.maxImageSize = BoardFirmware::kMaxImageSize;
  const OpenDosFile open = [&](std::string_view path) { return board.dos().Open(path, "rb"); };
  FlashCheck check = CheckFlashRequest(*result.requestBytes, open, policy, step);
  result.request = check.request;

  std::string error;
  // Flash runs only for an accepted package, and a failure there turns the acceptance into a
  // refusal before the outcome is derived from it.
  if (check.accepted && !firmware.Flash(std::move(check.image), error)) {
    check.accepted = false;
    check.reason = "the new image could not be kept: " + error;
  }
  result.outcome = check.accepted ? FlashStartUpResult::Outcome::kFlashed
                                  : FlashStartUpResult::Outcome::kRefused;
  result.reason = check.reason;
  // Read again because a successful flash may change the running record.
  result.versionAfter = RunningVersion(firmware);

  // Deleted like any write: a write-protected store keeps the request.
  const VariableStatus deleted = store.Set(name, FlashRequest::kVendorGuid, attributes, {});
  // Deletion decides only requestDeleted; a failed one leaves the outcome as it was.
  result.requestDeleted = deleted == VariableStatus::kSuccess;
  report(result.requestDeleted ? std::string("flash request deleted")
                               : std::string("the flash request could not be deleted: ") +
                                     VariableStatusName(deleted));
  if (check.accepted) {
    report("flashed: the firmware was " + Shown(result.versionBefore) + " and is now " +
           Shown(result.versionAfter));
  } else {
    report("refused: " + result.reason + "; the firmware stays " + Shown(result.versionBefore));
  }
  return result;
}

}  // namespace trevlo::board
