#include "board/fw/flash_startup.h"

#include <functional>

#include "base/progress_meter.h"
#include "board/fw/capsule_result_recorder.h"
#include "formats/identity_model_name.h"

namespace trevlo::board::fw {
namespace {

using formats::FlashRequest;

// Empty when the board runs without an identity record; Shown turns that into words.
std::string RunningVersion(const BoardFirmware& firmware) {
  const auto& running = firmware.runningRecord();
  return running ? running->record.VersionText() : std::string();
}

std::string Shown(const std::string& version) {
  return version.empty() ? "without an identity record" : version;
}

// The image on its way to the board's flash part as the package is read: into firmware.bin's
// temporary file, made once the image's size is known. A failure is kept and told only once
// the package has been judged, as the flash would then fail.
class FlashWriter final : public ImageSink {
 public:
  FlashWriter(const BoardFirmware& firmware, std::ostream* progress)
      : firmware_(firmware), meter_(progress, "flashing the image", 0) {}

  // The meter starts with a total of 0 because the size is not known until the capsule has been
  // read. NewImageWriter may return nullptr without an error, for a board that keeps nothing on
  // disk; the bytes are then just counted.
  void Begin(std::uint64_t size) override {
    meter_.SetTotal(size);
    if (writer_ == nullptr && error_.empty())
      writer_ = firmware_.NewImageWriter(error_);
  }
  void Write(std::span<const std::uint8_t> bytes) override {
    // After the first error nothing more is written, so that error is the one reported. The meter
    // still advances because the reading goes on.
    if (writer_ != nullptr && error_.empty())
      writer_->Write(bytes, error_);
    meter_.Advance(bytes.size());
  }
  void Done() { meter_.Finish(); }

  const std::string& error() const { return error_; }
  // Leaves this object without a writer, so it can be called for one flash only; error() stays
  // usable.
  std::unique_ptr<ImageStateWriter> Take() { return std::move(writer_); }

 private:
  const BoardFirmware& firmware_;
  base::ProgressMeter meter_;
  std::unique_ptr<ImageStateWriter> writer_;
  std::string error_;
};

// The outcome as the capsule result variables record it.
formats::CapsuleResult CapsuleResultOf(const FlashStartUpResult& result, const FlashCheck& check,
                                       bool writeFailed, std::int64_t now) {
  using formats::CapsuleResult;
  CapsuleResult r;
  r.CapsuleGuid = check.capsuleGuid.value_or(formats::Guid{});
  r.CapsuleProcessed = formats::EfiTime::FromUnixTime(now);
  const bool flashed = result.outcome == FlashStartUpResult::Outcome::kFlashed;
  r.CapsuleStatus = flashed       ? CapsuleResult::kSuccess
                    : writeFailed ? CapsuleResult::kDeviceError
                                  : CapsuleResult::kAborted;
  r.outcome = flashed ? CapsuleResult::Outcome::kFlashed : CapsuleResult::Outcome::kRefused;
  r.versionBefore = result.versionBefore;
  r.versionAfter = result.versionAfter;
  r.reason = flashed ? std::string() : result.reason;
  return r;
}

// What the board accepts of a package: its capsule GUIDs, its model, its certificates, and
// the rollback floor of what was flashed before.
FlashPolicy PolicyOf(const BoardFirmware& firmware) {
  FlashPolicy policy;
  policy.acceptsCapsule = [&firmware](const formats::Guid& guid) {
    return firmware.AcceptsCapsule(guid);
  };
  if (const auto& running = firmware.runningRecord())
    policy.boardModel = std::string(formats::ModelNameOf(running->record).View());
  policy.trustedCertificates = firmware.trustedCertificates();
  policy.rollback = firmware.rollbackFloor();
  return policy;
}

// Makes an accepted package's image the firmware: the flash state first, then the image. A
// failure refuses the package in `check`; true when that failure was the flash part's (the
// package was accepted, but its image could not be kept).
bool KeepAcceptedImage(BoardFirmware& firmware, FlashCheck& check, FlashWriter& writer) {
  std::string error = writer.error();
  // The flash state is kept before the image: a failure between the two leaves the old image
  // with the new count, never the new image with an old count that would let an older one back.
  if (check.accepted && error.empty() && check.monotonicCount &&
      !firmware.KeepFlashState(*check.monotonicCount, check.imageSha256, error)) {
    check.accepted = false;
    check.reason = "the flash state could not be kept: " + error;
  }
  const bool accepted = check.accepted;
  if (check.accepted &&
      (!error.empty() ||
       !firmware.Flash(check.imageSize, std::move(check.mappedImage), writer.Take(), error))) {
    check.accepted = false;
    check.reason = "the new image could not be kept: " + error;
  }
  return accepted && !check.accepted;
}

// Deletes the request and records the outcome in the capsule result variables, as one change
// of the store; when the store cannot take the record, the request is deleted alone. Deleted
// like any write: a write-protected store keeps the request. Each step is told to `report`.
void DeleteRequestAndRecord(VariableStore& store, const VariableStore::Write& deletion,
                            const formats::CapsuleResult& outcome, FlashStartUpResult& result,
                            const std::function<void(const std::string&)>& report) {
  const CapsuleResultWrites record = CapsuleResultWritesFor(store, outcome);
  std::vector<VariableStore::Write> writes{deletion};
  writes.insert(writes.end(), record.writes.begin(), record.writes.end());
  const VariableStatus recorded = store.SetTogether(writes);
  VariableStatus deleted = recorded;
  if (recorded != VariableStatus::kSuccess)
    deleted = store.SetTogether(std::span(&deletion, 1));
  result.requestDeleted = deleted == VariableStatus::kSuccess;
  if (recorded == VariableStatus::kSuccess)
    result.resultEntry = record.entryName;
  report(result.requestDeleted ? std::string("flash request deleted")
                               : std::string("the flash request could not be deleted: ") +
                                     VariableStatusName(deleted));
  report(recorded == VariableStatus::kSuccess
             ? "result recorded in " + record.entryName + " {" +
                   formats::CapsuleResult::kReportGuid.ToString().substr(1, 36) + "}"
             : std::string("the result could not be recorded: ") + VariableStatusName(recorded));
}

}  // namespace

const char* FlashOutcomeName(FlashStartUpResult::Outcome outcome) {
  switch (outcome) {
    case FlashStartUpResult::Outcome::kFlashed:
      return "flashed";
    case FlashStartUpResult::Outcome::kRefused:
      return "refused";
    // Shares the return below the switch, which also covers a value outside the enumeration.
    case FlashStartUpResult::Outcome::kNone:
      break;
  }
  return "none";
}

FlashStartUpResult FlashStartUp::Run(StartUpBoard& board, const StepSink& step) {
  const std::function<void(const std::string&)> report = [&](const std::string& line) {
    if (step)
      step(line);
  };
  BoardFirmware& firmware = board.firmware();
  VariableStore& store = firmware.variables();
  FlashStartUpResult result;
  result.versionBefore = RunningVersion(firmware);
  result.versionAfter = result.versionBefore;

  const std::u16string name = WidenName(FlashRequest::kVariableName);
  const StoredVariable* variable = store.Find(name, FlashRequest::kVendorGuid);
  if (variable == nullptr) {
    result.reason = "no flash request";
    report("no flash request (" + std::string(FlashRequest::kVariableName) +
           "): the firmware stays " + Shown(result.versionBefore));
    return result;
  }
  const std::uint32_t attributes = variable->attributes;
  result.requestBytes = variable->data;
  report("flash request " + std::string(FlashRequest::kVariableName) + " found, " +
         std::to_string(variable->data.size()) + " bytes");

  const FlashPolicy policy = PolicyOf(firmware);
  const OpenDosFile open = [&](std::string_view path) { return board.dos().Open(path, "rb"); };
  FlashWriter writer(firmware, board.progressOutput());
  FlashCheck check = CheckFlashRequest(*result.requestBytes, open, policy, step, &writer);
  writer.Done();
  result.request = check.request;
  const bool writeFailed = KeepAcceptedImage(firmware, check, writer);
  result.outcome = check.accepted ? FlashStartUpResult::Outcome::kFlashed
                                  : FlashStartUpResult::Outcome::kRefused;
  result.reason = check.reason;
  result.versionAfter = RunningVersion(firmware);

  DeleteRequestAndRecord(store, {name, FlashRequest::kVendorGuid, attributes, {}},
                         CapsuleResultOf(result, check, writeFailed, board.clock().Now()), result,
                         report);
  if (check.accepted) {
    report("flashed: the firmware was " + Shown(result.versionBefore) + " and is now " +
           Shown(result.versionAfter));
  } else {
    report("refused: " + result.reason + "; the firmware stays " + Shown(result.versionBefore));
  }
  return result;
}

}  // namespace trevlo::board::fw
