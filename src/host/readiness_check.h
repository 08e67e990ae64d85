#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/access_methods.h"

namespace trevlo::host {

// One requirement of a run on this machine, as a readiness check finds it.
struct ReadinessItem {
  enum class Status {
    kOk,       // met
    kMissing,  // not met: a run would be refused or would fail
    kNote,     // worth knowing, but no obstacle to a run
  };
  // The requirement's key ("root", "devmem_range", ...), and how its line begins.
  std::string check;
  std::string label;
  Status status = Status::kOk;
  // What was found (with kOk, may be empty), or what is missing and how to mend it.
  std::string detail;
  // For a physical memory range: its first and last address and what lies there.
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;
};

// What the run's own ACPI search and table walk find through /dev/mem, and what one
// read-only GetVariable of the flash request through the SMI answers: made by the caller,
// which holds the system's firmware layer, and only with the opt-in.
struct FirmwareFindings {
  // Why nothing could be found out (the platform could not be opened: another requirement is
  // missing); empty when the search was made.
  std::string notMade;
  std::optional<std::uint64_t> rsdp;  // where the search found the RSDP
  bool rsdpFromEfiTable = false;      // ... through the EFI system table, not the legacy area
  struct Table {
    std::string signature;  // as its header reads ("RSD ", "RSDT", "FACP", ...)
    std::uint64_t address = 0;
    std::uint32_t length = 0;
    bool readWhole = false;  // the run copies it whole (RSDT, XSDT, FADT), not its header only
  };
  std::vector<Table> tables;  // every table the walk listed, the RSDP first
  std::optional<std::uint16_t> smiPort;
  std::string smiPortProblem;  // without a port: why
  enum class Handler { kNotAsked, kNoAnswer, kAnswered };
  Handler handler = Handler::kNotAsked;
  std::uint32_t handlerStatus = 0;  // CommandStatus as the call left it
  std::string handlerStatusName;    // its name ("EFI_NOT_FOUND")
};

// What the check is to assume of the run it stands in for.
struct ReadinessOptions {
  bool efivarfs = false;             // the run stores its request through efivarfs, not the SMI
  bool optedIn = false;              // the opt-in is given: the firmware area may be read
  std::uint16_t makersVendorId = 0;  // the subsystem vendor id of the maker's boards
  // Called once, with the opt-in only, before the ranges are checked.
  std::function<FirmwareFindings()> findFirmware;
};

// Every requirement of the tool's run through the Linux backend, in order: the opt-in (a
// note when it is not given), root and the
// capabilities, kernel lockdown, /dev/mem and each physical range the run reads, the msr
// device and its write filter, pagemap, UEFI and efivarfs, the ACPI tables and the FADT's SMI
// command port as the run finds them, whether an SMI handler answers the call, the
// maker's vendor id among the PCI functions, the identity record (read through /dev/mem
// only when opted in), the power supply and a flash request already pending.
//
// It reads files below context's root and asks the kernel's permission for /dev/mem pages
// (mapping them without touching them); it loads no driver and reaches no hardware. Each
// requirement is checked whatever the others found.
std::vector<ReadinessItem> CheckReadiness(ProbeContext& context, const ReadinessOptions& options);

// The item as its line of text: "LABEL: ok", "LABEL: ok (DETAIL)", "LABEL: missing: DETAIL"
// or "LABEL: note: DETAIL".
std::string ReadinessLine(const ReadinessItem& item);

// The status as the JSON output names it: "ok", "missing" or "note".
const char* ReadinessStatusName(ReadinessItem::Status status);

// True when no item is missing: a run would be allowed.
bool RunAllowed(const std::vector<ReadinessItem>& items);

// The efivarfs file of the flash request when it exists below context's root (a request is
// pending), else nothing. Reads the folder only.
std::optional<std::string> PendingFlashRequest(ProbeContext& context);

}  // namespace trevlo::host
