// trevlo-kit doctor: whether the tool's run would be allowed on this machine, requirement by
// requirement; without the opt-in touching no hardware.
#include <array>
#include <iostream>
#include <optional>

#include "doctor_firmware.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "formats/flash_request.h"
#include "host/access_log.h"
#include "host/hardware_opt_in.h"
#include "host/host_platform.h"
#include "host/readiness_check.h"
#include "host/readiness_probe_system.h"
#include "kit_output.h"
#include "kit_reach.h"
#include "kit_registry.h"
#include "kit_session.h"

namespace trevlo::kit {

namespace {

Json ItemJson(const host::ReadinessItem& item) {
  Json object = {{"check", item.check},
                 {"label", item.label},
                 {"status", host::ReadinessStatusName(item.status)}};
  object["detail"] = item.detail.empty() ? Json(nullptr) : Json(item.detail);
  object["first"] = nullptr;
  object["last"] = nullptr;
  if (item.first && item.last) {
    object["first"] = *item.first;
    object["last"] = *item.last;
  }
  return object;
}

// Shared ending of both doctor variants. It turns the items into output and the verdict into the
// exit status, 0 for allowed and 1 for refused, in text and JSON alike.
int Report(const std::vector<host::ReadinessItem>& items, bool isVirtual) {
  const bool allowed = host::RunAllowed(items);
  if (JsonOutput()) {
    Json checks = Json::array();
    for (const host::ReadinessItem& item : items)
      checks.push_back(ItemJson(item));
    const int printed =
        PrintJson({{"ready", allowed}, {"virtual", isVirtual}, {"checks", std::move(checks)}});
    // A failed print outranks the verdict, so a caller does not take a lost report for "ready".
    return printed != 0 ? printed : (allowed ? 0 : 1);
  }
  std::size_t missing = 0;
  for (const host::ReadinessItem& item : items) {
    std::cout << host::ReadinessLine(item) << '\n';
    // Only kMissing is counted. A kNote item is printed but does not raise the number in the
    // refusal line.
    missing += item.status == host::ReadinessItem::Status::kMissing ? 1 : 0;
  }
  if (allowed)
    std::cout << "a run would be allowed\n";
  else
    std::cout << "a run would be refused: " << missing
              << (missing == 1 ? " requirement" : " requirements") << " missing\n";
  // Stream errors stick, so one test after the last line covers everything printed above.
  if (!std::cout)
    return KitSession::Fail("standard output could not be written");
  return allowed ? 0 : 1;
}

// On this machine: files under /proc and /sys, and the kernel's permission for /dev/mem
// pages; only with the opt-in the firmware area and the ACPI tables are read, as the run reads
// them, and one read-only GetVariable goes through the SMI.
int DoctorOnThisMachine(const GlobalOptions& options) {
  if (!options.traceFile.empty()) {
    return KitSession::Fail(
        "--trace records the accesses of a virtual board (--board DIR); doctor on this "
        "machine touches no hardware");
  }
  const host::HardwareOptIn optIn = host::HardwareOptIn::FromEnvironment(options.allowHardware);
  host::ProbeSystem system(optIn.granted() ? std::optional<host::HardwareGrant>(optIn.grant())
                                           : std::nullopt);
  host::AccessLog log(options.verbose ? &std::cerr : nullptr);
  host::ProbeContext context{system, "/", log};
  host::ReadinessOptions readiness;
  readiness.efivarfs = options.efivarfs;
  readiness.optedIn = optIn.granted();
  readiness.makersVendorId = firmware::PlatformIdentity::BoardVendorId;
  // With the opt-in: the run's own search and walk, through the platform opened as the var
  // commands open it, and one read-only call through the SMI unless the run uses efivarfs.
  readiness.findFirmware = [&options] {
    host::HostOptions hostOptions;
    hostOptions.allowHardware = options.allowHardware;
    hostOptions.verbose = options.verbose;
    hostOptions.needs = KitReach::Variables(false).needs;
    const auto platform = host::OpenHostPlatform(hostOptions);
    if (!platform) {
      host::FirmwareFindings findings;
      findings.notMade = platform.error();
      return findings;
    }
    return FindFirmware(**platform, !options.efivarfs);
  };
  return Report(host::CheckReadiness(context, readiness), false);
}

// A virtual board needs nothing of this machine, and has no power supply; its firmware
// tells whether a flash request is pending, as it would tell the tool's run.
int DoctorOnBoard(KitSession& session, const GlobalOptions& options) {
  using Status = host::ReadinessItem::Status;
  // Built by hand, since the checks of this machine do not apply to a virtual board. None of the
  // items added below is kMissing, so the pending request is information and not an obstacle.
  std::vector<host::ReadinessItem> items;
  items.push_back({"board",
                   "board",
                   Status::kOk,
                   "virtual board " + options.boardDir +
                       ": this machine's kernel, devices and firmware are not needed",
                   {},
                   {}});
  items.push_back({"power", "power", Status::kOk, "a virtual board has no power supply", {}, {}});
  firmware::VariableService service(session.hardware(), session.platform());
  const formats::Guid& guid = formats::FlashRequest::kVendorGuid;
  // Without a usable service the variable cannot be asked for. That is reported as a note, because
  // "none pending" would claim more than is known.
  if (service.modeWord == firmware::VariableService::kUnusable) {
    items.push_back({"flash_request",
                     "flash request",
                     Status::kNote,
                     "cannot be seen: the board's firmware names no SMI command port",
                     {},
                     {}});
  } else {
    // The size goes in as the capacity, 512, and is looked at again after the call. The contents
    // are not used; only the variable's existence matters.
    std::array<std::uint8_t, 512> data{};
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    std::uint32_t attributes = 0;
    const bool found =
        service.GetVariable(formats::FlashRequest::kVariableName, guid, &attributes, size, data);
    // A variable too large for the buffer is pending too: if the call fails but leaves a size of
    // 600, that is above 512 and counts as found.
    if (found || size > data.size()) {
      items.push_back({"flash_request",
                       "flash request",
                       Status::kNote,
                       "a flash request is already pending (" +
                           std::string(formats::FlashRequest::kVariableName) + " " +
                           guid.ToString() + "): the run replaces it",
                       {},
                       {}});
    } else {
      items.push_back({"flash_request", "flash request", Status::kOk, "none pending", {}, {}});
    }
  }
  return Report(items, true);
}

void AddDoctorCommand(CLI::App& command, const GlobalOptions& options) {
  CLI::App* doctor = &command;
  doctor->callback([&options] {
    if (options.boardDir.empty()) {
      ExitStatus() = DoctorOnThisMachine(options);
      return;
    }
    KitSession::RunReadOnly(
        options, [&options](KitSession& session) { return DoctorOnBoard(session, options); });
  });
}

const Registration registration(
    {"doctor",
     "Whether the tool's run would be allowed on this machine: one line per requirement, "
     "ok or what is missing and how to mend it; status 0 when a run would be allowed. "
     "Without --allow-hardware it touches no hardware; with it, it reads the firmware area and "
     "the ACPI tables as the run does and makes one read-only GetVariable call through the "
     "SMI to tell whether a handler answers. On a virtual board: says it is one, status 0",
     AddDoctorCommand});

}  // namespace

}  // namespace trevlo::kit
