#include "tool/tool_entry.h"

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dos_path.h"
#include "base/hex_text.h"
#include "formats/flash_request.h"
#include "tool/copy_decision.h"
#include "tool/flash_request_data.h"
#include "tool/own_file_copy.h"
#include "tool/package_image_check.h"
#include "tool/place_offset_search.h"
#include "tool/program_slots.h"
#include "tool/run_state.h"
#include "tool/tool_texts.h"

namespace trevlo::tool {
namespace {

using base::DynString;
using formats::FlashRequest;

constexpr std::uint8_t kBannerColour = 14;  // yellow
constexpr std::uint8_t kTextColour = 7;     // light grey
// The running firmware carries no valid identity record: the run ends without a word, but
// not as a success would.
constexpr int kNoIdentityRecordStatus = 1;
// The copy in the drive's root is named after the first 8 characters of BaseName.
constexpr int kCopyNameLength = 8;
// The BIOS data area's warm-boot flag at 0040:0072: 0x1234 tells the firmware to skip the
// memory test at the restart.
constexpr std::uint32_t kWarmBootFlagAddress = 0x0472;
constexpr std::uint16_t kWarmBootFlag = 0x1234;

std::string CopyFailureText(const CopyOutcome& outcome, std::string_view target) {
  switch (outcome.result) {
    case CopyResult::kNoBuffer:
      return std::string(texts::kCopyNoBuffer);
    case CopyResult::kCannotCreate:
      return std::string(texts::kCopyCannotCreate);
    case CopyResult::kCannotRead:
      return std::string(texts::kCopyCannotRead);
    case CopyResult::kCannotWrite:
      return std::string(texts::kCopyCannotWrite);
    case CopyResult::kOldFileKept:
      return std::string(texts::kCopyOldFileKeptBefore) + base::AsciiUpper(target) +
             std::string(texts::kCopyOldFileKeptBetween) + base::AsciiUpper(outcome.oldFileKeptAs) +
             std::string(texts::kCopyOldFileKeptAfter);
    case CopyResult::kNoFreeName:
      return std::string(texts::kCopyNoFreeName);
    case CopyResult::kNoOldName:
      return std::string(texts::kCopyNoOldName);
    case CopyResult::kNotAFile:
      return std::string(texts::kCopyNotAFileBefore) + base::AsciiUpper(target) +
             std::string(texts::kCopyNotAFileAfter);
    case CopyResult::kNoSpace:
      return std::string(texts::kCopyNoSpaceBefore) + std::to_string(outcome.free) +
             std::string(texts::kCopyNoSpaceBetween) + std::to_string(outcome.needed) +
             std::string(texts::kCopyNoSpaceAfter);
    case CopyResult::kNotDurable:
      return std::string(texts::kCopyNotDurable);
    case CopyResult::kCannotPlace:
    case CopyResult::kCopied:
      break;
  }
  return std::string(texts::kCopyCannotPlace);
}

// One run of the tool, step by step. Every end of the run with a status goes through Exit,
// which runs CleanUp first.
class ToolRun {
 public:
  ToolRun(platform::Platform& platform, std::span<const std::string> argv, ToolRunMode mode)
      : platform_(platform),
        argv_(argv),
        mode_(std::move(mode)),
        console_(platform.console()),
        out_(platform.dos().StandardOutput()) {}

  ToolOutcome Run();

 private:
  ToolOutcome Exit(int status) {
    slots_.CleanUp();
    return ToolOutcome::Exit(status);
  }
  // A message on standard output: the line, the stream's line end and a flush.
  void Say(std::string_view text) { out_ << text << std::endl; }
  ToolOutcome Fail(std::string_view text) {
    Say(text);
    return Exit(1);
  }
  // A message on the console through "%s\n\r".
  void ConsoleLine(std::string_view text) {
    console_.Write(text);
    console_.Write("\n\r");
  }

  void Banner();
  void ReadOptions();
  bool OpenOwnFile();
  // The copy decision, the copy to the drive's root when it is needed, and the path the
  // request names. The failure's text, if any.
  std::optional<std::string> PlaceCopy();
  ToolOutcome StoreRequest();

  // A dry run's line in place of a write.
  void SayInstead(std::string_view text) {
    Say(std::string(texts::kDryRunPrefix) + std::string(text));
  }
  ToolOutcome DryRunRestart(std::vector<std::uint8_t> request);

  platform::Platform& platform_;
  std::span<const std::string> argv_;
  ToolRunMode mode_;
  platform::Console& console_;
  std::ostream& out_;
  ProgramSlots slots_;
  RunState state_;
  // The program path without its drive letter: the own file is opened on the current drive.
  DynString workingPath_;
};

ToolOutcome ToolRun::Run() {
  Banner();

  // A dry run changes nothing in the processor either: the extended-register set-up, which
  // the run itself never needs, is only read.
  slots_.hardwareAccess = std::make_unique<hw::HardwareAccess>(
      platform_,
      mode_.dryRun ? hw::HardwareAccess::SetUp::kReadOnly : hw::HardwareAccess::SetUp::kFull);
  // Without A20 and the flat FS limit every read above 1 MiB would reach the wrong memory,
  // and the checks below would be made on it.
  if (!slots_.hardwareAccess->SetUpComplete()) {
    ConsoleLine(texts::kHardwareSetUpFailed);
    return Exit(1);
  }
  slots_.platformIdentity = std::make_unique<firmware::PlatformIdentity>(*slots_.hardwareAccess);
  const firmware::PlatformIdentity& identity = *slots_.platformIdentity;
  if (!identity.boardMatches) {
    ConsoleLine(texts::kNotThisPlatform);
    return Exit(1);
  }
  if (!identity.recordFound)
    return Exit(kNoIdentityRecordStatus);

  ReadOptions();
  if (slots_.optionList->Has("/?")) {
    for (const std::string_view line : texts::kUsage)
      Say(line);
    return Exit(1);
  }

  state_.modelName = identity.modelName;
  state_.minMajorVersion = identity.minMajorVersion;
  state_.minMinorVersion = identity.minMinorVersion;
  state_.programPath = argv_.empty() ? DynString() : DynString(std::string_view(argv_.front()));
  if (!OpenOwnFile())
    return Fail(texts::kNoPath);

  if (!state_.options.x) {
    switch (CheckPackageImage(*state_.ownFile, state_.minMajorVersion, state_.minMinorVersion,
                              state_.modelName, out_)) {
      case kPackageOtherModel:
        return Fail(texts::kOtherModel);
      case kPackageVersionTooOld:
        return Fail(texts::kVersionTooOld);
      default:
        break;
    }
  }

  Say(texts::kFindingOffset);
  bool cutShort = false;
  if (!FindPlaceOffset(*state_.ownFile, state_.placeOffset, &cutShort))
    return Fail(texts::kNoPlaceOffset);
  // The record names the copy and goes into the request: one the file does not hold whole,
  // or whose BaseName could lead the copy anywhere but into the root, is not used at all.
  if (cutShort)
    return Fail(texts::kPlaceOffsetCutShort);
  if (!state_.placeOffset.HasValidBaseName())
    return Fail(texts::kBadBaseName);

  if (const std::optional<std::string> failure = PlaceCopy())
    return Fail(*failure);
  return StoreRequest();
}

void ToolRun::Banner() {
  console_.SetTextColour(kBannerColour);
  std::string banner(DynString::Format(texts::kBannerFormat, texts::kVersion).View());
  banner += texts::kRightsNotice;
  console_.Write(banner);
  console_.SetTextColour(kTextColour);
  console_.Write("\n\r");
}

void ToolRun::ReadOptions() {
  slots_.optionList = std::make_unique<base::OptionList>(argv_);
  const base::OptionList& list = *slots_.optionList;
  RequestOptions& o = state_.options;
  o.c = list.Has("/C");
  o.x = list.Has("/X");
  o.me = list.Has("/ME");
  o.all = list.Has("/ALL");
  if (o.all)
    o.x = true;
  o.gbe = list.Has("/GBE");
  o.hole = list.Has("/HOLE");
  o.pel = list.Has("/PEL");
}

bool ToolRun::OpenOwnFile() {
  workingPath_ = state_.programPath;
  if (workingPath_.Find(":") != 0)
    workingPath_.After(":");
  state_.ownFile = platform_.dos().Open(workingPath_.View(), "rb");
  if (state_.ownFile == nullptr)
    return false;
  // A file whose length cannot be taken, or is beyond what a 32-bit length holds, could
  // not be copied whole: it counts as a file that cannot be had.
  if (!state_.ownFile->Seek(0, platform::SeekOrigin::kEnd))
    return false;
  const std::int64_t end = state_.ownFile->Tell();
  if (end < 0 || end > std::int64_t{0xFFFFFFFF})
    return false;
  state_.fileLength = static_cast<std::uint32_t>(end);
  return true;
}

std::optional<std::string> ToolRun::PlaceCopy() {
  const CopyDecision decision = DecideCopy(state_.programPath);
  state_.copy = decision.copy;
  DynString name(std::string_view(state_.placeOffset.BaseNameText()));
  if (name.Length() > kCopyNameLength)
    name = DynString(name.Text(), kCopyNameLength);

  Say(texts::kCopying);
  if (!state_.copy) {
    state_.ownFile->Close();
    state_.ownFile.reset();
    state_.requestPath = DynString("\\") + decision.rest;
    return std::nullopt;
  }
  const DynString target = DynString("\\") + name + DynString(".exe");
  // An executable that already lies at the copy's place (a "~" name in the root that equals
  // the copy's name) is not copied onto itself.
  if (SameRootPath(workingPath_.View(), target.View())) {
    state_.ownFile->Close();
    state_.ownFile.reset();
  } else if (mode_.dryRun) {
    // A copy the real run would be refused ends the dry run with the real run's line.
    const CopyOutcome predicted =
        PredictCopy(platform_.dos(), *state_.ownFile, state_.fileLength, target.View());
    state_.ownFile->Close();
    state_.ownFile.reset();
    for (const std::string& leftover : predicted.leftoversRemoved)
      SayInstead("would remove " + leftover + std::string(texts::kLeftoverRemovedAfter));
    if (predicted.result != CopyResult::kCopied)
      return CopyFailureText(predicted, target.View());
    SayInstead("would copy " + std::string(state_.programPath.View()) + " (" +
               std::to_string(state_.fileLength) + " bytes) to " + std::string(target.View()));
  } else {
    // A backend that shows a long copy's progress names what is copied, to where, and its size.
    platform_.dos().CopyStarting(state_.programPath.View(), target.View(), state_.fileLength);
    const CopyOutcome outcome =
        CopyOwnFile(platform_.dos(), std::move(state_.ownFile), state_.fileLength, target.View());
    for (const std::string& leftover : outcome.leftoversRemoved)
      Say(std::string(texts::kLeftoverRemovedBefore) + leftover +
          std::string(texts::kLeftoverRemovedAfter));
    if (outcome.result != CopyResult::kCopied)
      return CopyFailureText(outcome, target.View());
  }
  state_.requestPath = target;
  return std::nullopt;
}

ToolOutcome ToolRun::StoreRequest() {
  std::vector<std::uint8_t> data;
  // TotalSize holds the data size in one byte: a request path too long for it is refused
  // rather than stored with a size that wrapped.
  if (!BuildFlashRequest(state_.options, state_.placeOffset.Offset, state_.requestPath, data))
    return Fail(texts::kRequestPathTooLong);

  slots_.variableService =
      std::make_unique<firmware::VariableService>(*slots_.hardwareAccess, platform_);
  const std::uint32_t attributes = FlashRequest::kAttributes;
  if (mode_.dryRun) {
    // Without an SMI command port (and no other road to the variables) the real run's
    // SetVariable makes no call and fails: so does the dry run, with the same line.
    const bool reachable =
        slots_.variableService->HasSmiCommandPort() || platform_.variableTransport() != nullptr;
    if (!reachable) {
      console_.Write(texts::kSetVariableFailed);
      return Exit(1);
    }
    return DryRunRestart(std::move(data));
  }
  if (!slots_.variableService->SetVariable(FlashRequest::kVariableName, state_.vendorGuid,
                                           &attributes, static_cast<std::uint32_t>(data.size()),
                                           data)) {
    console_.Write(texts::kSetVariableFailed);
    return Exit(1);
  }
  console_.Write(texts::kSetVariableDone);
  if (mode_.requestStored)
    mode_.requestStored(data);
  slots_.CleanUp();
  if (!state_.options.c)
    platform_.dos().RunCommand("pause");
  platform_.memory().Write16(kWarmBootFlagAddress, kWarmBootFlag);
  platform_.bios().WarmRestart();
  return ToolOutcome::Restart();
}

ToolOutcome ToolRun::DryRunRestart(std::vector<std::uint8_t> request) {
  char attributes[16];
  std::snprintf(attributes, sizeof attributes, "0x%08X", FlashRequest::kAttributes);
  char port[8];
  std::snprintf(port, sizeof port, "0x%04X", slots_.variableService->SmiCommandPort);
  const std::string road = platform_.variableTransport() != nullptr
                               ? std::string("the operating system's variable service")
                               : "the SMI on port " + std::string(port);
  SayInstead("would store the flash request " + std::string(FlashRequest::kVariableName) + " " +
             state_.vendorGuid.ToString() + " (attributes " + attributes + ", " +
             std::to_string(request.size()) + " bytes) through " + road + ": " +
             base::HexBytesText(request));
  if (mode_.requestStored)
    mode_.requestStored(request);
  slots_.CleanUp();
  if (!state_.options.c)
    SayInstead("would run \"pause\"");
  char flag[64];
  std::snprintf(flag, sizeof flag, "would warm-restart (warm-boot flag 0x%04X at 0040:%04X)",
                kWarmBootFlag, kWarmBootFlagAddress - 0x400);
  SayInstead(flag);
  ToolOutcome outcome = ToolOutcome::Exit(0);
  outcome.dryRunRequest = std::move(request);
  return outcome;
}

}  // namespace

ToolOutcome RunTool(platform::Platform& platform, std::span<const std::string> argv,
                    ToolRunMode mode) {
  return ToolRun(platform, argv, std::move(mode)).Run();
}

}  // namespace trevlo::tool
