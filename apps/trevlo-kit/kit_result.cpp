// trevlo-kit result: the outcome of the last flash, as the firmware's start-up recorded it in
// the UEFI capsule result variables (CapsuleLast and the CapsuleNNNN entry it names).
#include <iostream>
#include <optional>
#include <string>

#include "firmware/capsule_result_reader.h"
#include "firmware/variable_service.h"
#include "host/access_log.h"
#include "host/efivarfs_transport.h"
#include "host/readiness_probe_system.h"
#include "json/text.h"
#include "kit_output.h"
#include "kit_registry.h"
#include "kit_session.h"

namespace trevlo::kit {

namespace {

using firmware::LastCapsuleResult;
using formats::CapsuleResult;

constexpr const char* kEfivars = "/sys/firmware/efi/efivars";

Json OrNull(const std::string& text, bool known) {
  return known ? Json(json::Utf8(text)) : Json(nullptr);
}

int Report(const LastCapsuleResult& last) {
  if (last.status == LastCapsuleResult::Status::kFailed ||
      last.status == LastCapsuleResult::Status::kDamaged)
    return KitSession::Fail("the last capsule result cannot be told: " + last.problem);
  const std::optional<CapsuleResult>& r = last.result;
  const bool trailer = r && r->hasTrailer;
  if (JsonOutput()) {
    Json object = {{"schema", 2}};
    object["entry"] = r ? Json(last.entryName) : Json(nullptr);
    object["outcome"] = r ? r->OutcomeText() : "none";
    object["status"] = r ? Json(CapsuleResult::StatusName(r->CapsuleStatus)) : Json(nullptr);
    object["status_code"] = r ? Json(r->CapsuleStatus) : Json(nullptr);
    object["capsule_guid"] = r ? Json(r->CapsuleGuid.ToString()) : Json(nullptr);
    object["time"] = r ? Json(r->CapsuleProcessed.Text()) : Json(nullptr);
    object["version_before"] = OrNull(trailer ? r->versionBefore : "", trailer);
    object["version_after"] = OrNull(trailer ? r->versionAfter : "", trailer);
    object["reason"] = OrNull(trailer ? r->reason : "", trailer && !r->reason.empty());
    return PrintJson(object);
  }
  if (!r) {
    std::cout << "no capsule result: the firmware has recorded none (no CapsuleLast variable)\n";
  } else {
    const auto shown = [](const std::string& version) {
      return version.empty() ? std::string("none (no identity record)") : version;
    };
    std::cout << "result: " << r->OutcomeText() << " ("
              << CapsuleResult::StatusName(r->CapsuleStatus) << ")\n"
              << "entry: " << last.entryName << "\n"
              << "capsule: " << r->CapsuleGuid.ToString() << "\n"
              << "time: " << r->CapsuleProcessed.Text() << "\n";
    if (trailer) {
      std::cout << "version before: " << shown(r->versionBefore) << "\n"
                << "version after: " << shown(r->versionAfter) << "\n";
      if (!r->reason.empty())
        std::cout << "reason: " << r->reason << "\n";
    } else {
      std::cout << "details: none (the result carries no record of this system's)\n";
    }
  }
  if (!std::cout)
    return KitSession::Fail("standard output could not be written");
  return 0;
}

// On this machine: the kernel's efivarfs, read as plain files; no hardware is reached and no
// opt-in is needed.
int ResultOnThisMachine(const GlobalOptions& options) {
  if (!options.traceFile.empty()) {
    return KitSession::Fail(
        "--trace records the accesses of a virtual board (--board DIR); result on this "
        "machine reads efivarfs and touches no hardware");
  }
  host::ProbeSystem system(std::nullopt);
  host::AccessLog log(options.verbose ? &std::cerr : nullptr);
  if (system.TypeOf(kEfivars) != host::FileType::kDirectory) {
    return KitSession::Fail(std::string("the kernel shows no UEFI variables (") + kEfivars +
                            " is missing: the machine did not start through UEFI, or efivarfs "
                            "is not mounted there)");
  }
  host::EfivarfsTransport transport(system, log, kEfivars);
  return Report(firmware::ReadLastCapsuleResult(firmware::TransportReader(transport)));
}

int ResultOnBoard(KitSession& session) {
  firmware::VariableService service(session.hardware(), session.platform());
  if (service.modeWord == firmware::VariableService::kUnusable) {
    return KitSession::Fail(
        "this board has no SMI command port (no RSDP, no FADT, or a FADT without SMI_CMD), so "
        "its firmware variables cannot be reached");
  }
  return Report(firmware::ReadLastCapsuleResult(firmware::ServiceReader(service)));
}

void AddResultCommand(CLI::App& command, const GlobalOptions& options) {
  CLI::App* result = &command;
  result->callback([&options] {
    if (options.boardDir.empty()) {
      ExitStatus() = ResultOnThisMachine(options);
      return;
    }
    KitSession::RunReadOnly(options, [](KitSession& session) { return ResultOnBoard(session); });
  });
}

const Registration registration(
    {"result",
     "The outcome of the last flash as the firmware recorded it (CapsuleLast and the "
     "CapsuleNNNN it names under EFI_CAPSULE_REPORT_GUID): flashed or refused, the status, "
     "the time, the versions before and after and why. On this machine through efivarfs",
     AddResultCommand});

}  // namespace

}  // namespace trevlo::kit
