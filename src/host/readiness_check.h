#pragma once

#include <cstdint>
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

// What the check is to assume of the run it stands in for.
struct ReadinessOptions {
  bool efivarfs = false;             // the run stores its request through efivarfs, not the SMI
  bool optedIn = false;              // the opt-in is given: the firmware area may be read
  std::uint16_t makersVendorId = 0;  // the subsystem vendor id of the maker's boards
};

// Every requirement of the tool's run through the Linux backend, in order: the opt-in (a
// note when it is not given), root and the
// capabilities, kernel lockdown, /dev/mem and each physical range the run reads, the msr
// device and its write filter, pagemap, UEFI and efivarfs, the FADT's SMI command port, the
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
