#include "host/readiness_check.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <span>
#include <system_error>

#include "base/hex_text.h"
#include "formats/acpi_table.h"
#include "formats/firmware_area.h"
#include "formats/flash_request.h"
#include "formats/identity_record_search.h"
#include "formats/little_endian.h"
#include "formats/pci_config_header.h"
#include "host/efi_systab.h"
#include "host/efivarfs_transport.h"
#include "host/iomem_map.h"
#include "host/readiness_power.h"

namespace trevlo::host {

namespace {

namespace fs = std::filesystem;
using Status = ReadinessItem::Status;

// The limit, 1 MiB, given to ReadFile for the kernel's text files and the ACPI tables.
constexpr std::size_t kSmallFile = 1 << 20;
// Has to stay a power of two, because addresses are cut to their page with & ~(kPage - 1).
constexpr std::uint64_t kPage = 0x1000;
// Pages of one range whose permission is asked, at most (the first ones).
constexpr std::uint64_t kPagesPerRange = 64;
// PCI functions looked at, at most.
constexpr std::size_t kMaxFunctions = 4096;

// Takes a positive errno, so callers that hold a negated one pass -fd or -read.
std::string ErrorText(int error) {
  return std::generic_category().message(error);
}

using base::HexText;

// The bytes of a file read into `text`.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  // The span points into `text` and holds only as long as that string lives unchanged.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The kernel ends such values with a newline, which would spoil a comparison with "off" or a path
// built from the release.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

// The two empty fields at the end are `first` and `last`, which only the /dev/mem ranges in
// CheckDevMem fill in.
ReadinessItem Ok(std::string check, std::string label, std::string detail = "") {
  return {std::move(check), std::move(label), Status::kOk, std::move(detail), {}, {}};
}
ReadinessItem Missing(std::string check, std::string label, std::string detail) {
  return {std::move(check), std::move(label), Status::kMissing, std::move(detail), {}, {}};
}
ReadinessItem Note(std::string check, std::string label, std::string detail) {
  return {std::move(check), std::move(label), Status::kNote, std::move(detail), {}, {}};
}

// The user id comes first, since it settles the matter for anyone but root; the capability mask
// then tells full root from a confined one.
ReadinessItem CheckRoot(ProbeContext& context) {
  if (context.system.EffectiveUserId() != 0) {
    return Missing("root", "root",
                   "not running as root: I/O ports, /dev/mem, the msr device and firmware "
                   "variables are open to root only; run it as root (sudo)");
  }
  // Root inside a container may lack what the kernel asks of each access.
  std::string status;
  // Without a readable status there is no mask to hold against the process, so user id 0 alone is
  // enough; the same goes for a status without a CapEff line.
  if (context.system.ReadFile(context.Path("/proc/self/status"), status, kSmallFile) != 0)
    return Ok("root", "root");
  const std::size_t at = status.find("CapEff:");
  unsigned long long capabilities = 0;
  // The 7 skips the characters of "CapEff:", and %llx passes over the white space before the
  // hexadecimal digits.
  if (at == std::string::npos || std::sscanf(status.c_str() + at + 7, "%llx", &capabilities) != 1) {
    return Ok("root", "root");
  }
  struct Capability {
    int bit;
    const char* name;
    const char* what;
  };
  // The bits are the kernel's own capability numbers, which index the CapEff mask.
  static constexpr std::array kNeeded = {
      Capability{17, "CAP_SYS_RAWIO", "I/O ports, /dev/mem and the msr device"},
      Capability{21, "CAP_SYS_ADMIN", "the physical addresses in pagemap"},
      Capability{22, "CAP_SYS_BOOT", "the restart"},
  };
  std::string lacking;
  for (const Capability& capability : kNeeded) {
    // The shift binds tighter than the &, so one bit is tested. A mask of 0x20000 has only bit 17
    // set, and `lacking` becomes a list of CAP_SYS_ADMIN and CAP_SYS_BOOT.
    if ((capabilities >> capability.bit & 1) == 0) {
      lacking +=
          std::string(lacking.empty() ? "" : ", ") + capability.name + " (" + capability.what + ")";
    }
  }
  if (lacking.empty())
    return Ok("root", "root");
  return Missing("root", "root",
                 "running as root without " + lacking +
                     ": run it as root outside the container or sandbox that holds them back");
}

ReadinessItem CheckLockdown(ProbeContext& context) {
  const KernelLockdown lockdown = ReadKernelLockdown(context);
  if (lockdown.state == KernelLockdown::State::kOff)
    return Ok("lockdown", "lockdown");
  if (lockdown.state == KernelLockdown::State::kOn) {
    return Missing("lockdown", "lockdown",
                   "the kernel is locked down (" + lockdown.mode +
                       " mode): it refuses I/O ports, /dev/mem and MSR writes to every "
                       "program, root included; start the machine without lockdown (no "
                       "lockdown= on the kernel command line, and Secure Boot off where it "
                       "turns lockdown on)");
  }
  // From here on the state is neither on nor off, so the kernel command line is the next evidence.
  // Only these two modes lock the kernel down; another value falls through to the tests below.
  if (lockdown.commandLine == "lockdown=integrity" ||
      lockdown.commandLine == "lockdown=confidentiality") {
    return Missing("lockdown", "lockdown",
                   "the kernel command line asks for " + lockdown.commandLine +
                       ": a locked-down kernel refuses I/O ports, /dev/mem and MSR writes; "
                       "start the machine without it");
  }
  // Where securityfs is mounted, a kernel with lockdown would show its state there, so a state
  // that cannot be told means there is none. Without the mount the question stays open and becomes
  // a note.
  if (lockdown.securityfsMounted)
    return Ok("lockdown", "lockdown", "the kernel has no lockdown");
  return Note("lockdown", "lockdown",
              "cannot be told: securityfs is not mounted, and a kernel that Secure Boot locks "
              "down refuses I/O ports and /dev/mem; mount it to see (mount -t securityfs "
              "securityfs /sys/kernel/security)");
}

// Both ends belong to the range, as in /proc/iomem: a single page at 0x1000 is 0x1000 to 0x1FFF.
struct Range {
  std::uint64_t first;
  std::uint64_t last;
  std::string what;
  bool ramIsFine;  // System RAM there is no obstacle
};

// Two closed ranges meet when each begins no later than the other ends, so sharing one address is
// enough: 0x1000-0x1FFF and 0x1FFF-0x2FFF overlap.
bool Overlaps(const IomemRegion& region, const Range& range) {
  return region.first <= range.last && range.first <= region.last;
}

// The RSDP's address the EFI system table gives (/sys/firmware/efi/systab), which the run
// takes where the legacy area holds none.
std::optional<std::uint64_t> SystabRsdp(ProbeContext& context) {
  std::string systab;
  if (context.system.ReadFile(context.Path("/sys/firmware/efi/systab"), systab, kMaxSystabSize) !=
      0)
    return std::nullopt;
  return RsdpFromSystab(systab);
}

// Without the run's own walk: what files tell of the tables it reaches. The kernel shows no
// RSDP and no RSDT; its copy of the FADT names the FACS and the DSDT, and the EFI system table
// the RSDP the run falls back on.
std::vector<Range> AcpiRangesFromFiles(ProbeContext& context) {
  std::vector<Range> ranges;
  if (const std::optional<std::uint64_t> rsdp = SystabRsdp(context))
    ranges.push_back({*rsdp, *rsdp + formats::AcpiRsdp::kExtendedSize - 1,
                      "RSDP the EFI system table names", false});
  std::string fadt;
  if (context.system.ReadFile(context.Path("/sys/firmware/acpi/tables/FACP"), fadt, kSmallFile) ==
          0 &&
      fadt.size() >= formats::AcpiFadt::kDsdt + 4) {
    for (const std::uint32_t at : {formats::AcpiFadt::kFirmwareCtrl, formats::AcpiFadt::kDsdt}) {
      if (const std::uint32_t address = formats::LoadLe32(Bytes(fadt), at); address != 0)
        ranges.push_back({address, std::uint64_t{address} + formats::AcpiHeader::kSize - 1,
                          at == formats::AcpiFadt::kDsdt ? "ACPI DSDT" : "ACPI FACS", false});
    }
  }
  return ranges;
}

// With the run's own walk: every table it lists, as far as the run reads it (the header of
// each, the RSDP's length, the RSDT, XSDT and FADT whole).
std::vector<Range> AcpiRangesWalked(const FirmwareFindings& findings) {
  std::vector<Range> ranges;
  for (const FirmwareFindings::Table& table : findings.tables) {
    const std::uint64_t read =
        table.readWhole || table.signature == "RSD "
            ? std::max<std::uint64_t>(table.length, formats::AcpiHeader::kSize)
            : formats::AcpiHeader::kSize;
    std::string name = table.signature == "RSD " ? std::string("RSDP") : "ACPI " + table.signature;
    ranges.push_back({table.address, table.address + read - 1, std::move(name), false});
  }
  return ranges;
}

// The ranges the run reads through /dev/mem: the firmware area, the rest of the identity
// record's search, the regions of /proc/iomem the tool reads, and the ACPI tables that none of
// those holds.
std::vector<Range> RangesTheRunReads(ProbeContext& context, const std::vector<IomemRegion>& iomem,
                                     const FirmwareFindings* findings) {
  std::vector<Range> ranges = {
      {formats::kFirmwareAreaBase, 0xFFFFF, "firmware area: identity record and RSDP", false},
      {0x100000, formats::kIdentitySearchStart + formats::kIdentitySearchSpan - 1,
       "end of the identity record search", true},
  };
  for (const IomemRegion& region : RegionsTheToolReads(iomem))
    ranges.push_back({region.first, region.last, region.name, false});
  const bool walked = findings != nullptr && findings->notMade.empty();
  for (const Range& table : walked ? AcpiRangesWalked(*findings) : AcpiRangesFromFiles(context)) {
    const bool covered = std::any_of(ranges.begin(), ranges.end(), [&](const Range& range) {
      return range.first <= table.first && table.last <= range.last;
    });
    if (!covered)
      ranges.push_back(table);
  }
  return ranges;
}

// The first of the range's pages (at most kPagesPerRange) that the kernel refuses to map,
// in hexadecimal; "" when it refuses none.
std::string FirstRefusedPage(ProbeContext& context, int fd, const Range& range) {
  const std::uint64_t firstPage = range.first & ~(kPage - 1);
  for (std::uint64_t page = firstPage;
       page <= range.last && page - firstPage < kPagesPerRange * kPage; page += kPage) {
    int error = 0;
    void* mapping = context.system.MapShared(fd, kPage, page, error);
    if (mapping != nullptr) {
      context.system.Unmap(mapping, kPage);
    } else if (error == EPERM) {
      return HexText(page, 8);
    }
  }
  return {};
}

// Whether the run can read `range` through /dev/mem (open as `fd`).
ReadinessItem CheckDevMemRange(ProbeContext& context, int fd, const Range& range,
                               const std::vector<IomemRegion>& iomem) {
  ReadinessItem item;
  item.check = "devmem_range";
  item.label = "/dev/mem " + HexText(range.first, 8) + "-" + HexText(range.last, 8) + " (" +
               range.what + ")";
  item.first = range.first;
  item.last = range.last;
  const bool ram = std::any_of(iomem.begin(), iomem.end(), [&](const IomemRegion& region) {
    return region.depth == 0 && region.name == "System RAM" && Overlaps(region, range);
  });
  if (ram && range.ramIsFine) {
    item.detail =
        "System RAM, which /dev/mem refuses: the search's last candidates there are not "
        "read, and firmware keeps its record below 1 MiB";
    return item;
  }
  if (ram) {
    item.status = Status::kMissing;
    item.detail =
        "the kernel counts this range as System RAM and shows it through /dev/mem as "
        "zeros or not at all, so the run cannot find what the firmware keeps there";
    return item;
  }
  if (const std::string refused = FirstRefusedPage(context, fd, range); !refused.empty()) {
    item.status = Status::kMissing;
    item.detail = "the kernel refuses /dev/mem access at " + refused +
                  ", a region it holds busy (STRICT_DEVMEM with CONFIG_IO_STRICT_DEVMEM); "
                  "boot with iomem=relaxed on the kernel command line";
  }
  return item;
}

void CheckDevMem(ProbeContext& context, const FirmwareFindings* findings,
                 std::vector<ReadinessItem>& items) {
  const std::string path = context.Path("/dev/mem");
  if (context.system.TypeOf(path) != FileType::kCharacterDevice) {
    items.push_back(Missing("devmem", "/dev/mem",
                            "the kernel offers no /dev/mem (it was built without "
                            "CONFIG_DEVMEM); use a kernel that has it"));
    return;
  }
  // Opened as a run opens it: the kernel's refusals (root only, lockdown) are the same.
  const int fd = context.system.Open(path, O_RDWR | O_SYNC, 0);
  if (fd < 0) {
    items.push_back(Missing("devmem", "/dev/mem",
                            "cannot be opened (" + ErrorText(-fd) +
                                "): the physical ranges the run reads were not checked; it "
                                "opens for root only, and not under lockdown"));
    return;
  }
  items.push_back(Ok("devmem", "/dev/mem"));

  std::string iomemText;
  const int read = context.system.ReadFile(context.Path("/proc/iomem"), iomemText, kSmallFile);
  const std::vector<IomemRegion> iomem = ParseIomem(iomemText);
  for (const Range& range : RangesTheRunReads(context, iomem, findings))
    items.push_back(CheckDevMemRange(context, fd, range, iomem));
  if (read < 0 || iomem.empty()) {
    items.push_back(Note("iomem", "/proc/iomem",
                         read < 0 ? "cannot be read (" + ErrorText(-read) +
                                        "): the ACPI regions and the PCI window were not checked"
                                  : "lists no regions: the ACPI regions and the PCI window "
                                    "were not checked"));
  }
  context.system.Close(fd);
}

// Adds two items, one for the device and one for the driver's write filter, so that a present
// device with writes turned off is still reported as an obstacle.
void CheckMsr(ProbeContext& context, std::vector<ReadinessItem>& items) {
  if (context.system.TypeOf(context.Path("/dev/cpu/0/msr")) == FileType::kCharacterDevice) {
    items.push_back(Ok("msr", "msr device"));
  } else {
    std::string release;
    context.system.ReadFile(context.Path("/proc/sys/kernel/osrelease"), release, kSmallFile);
    std::string modules;
    // The modules are listed under the release of the running kernel, whose trailing newline must
    // go before it becomes part of the path. The list gets a larger limit than the other files, 16
    // MiB.
    context.system.ReadFile(context.Path("/lib/modules/" + Trimmed(release) + "/modules.dep"),
                            modules, 16 << 20);
    // A failed read of the release leaves no usable folder name, so an empty one counts as no
    // module. The slash keeps names that merely end in msr.ko out, while a compressed msr.ko.xz
    // still matches.
    if (!Trimmed(release).empty() && modules.find("/msr.ko") != std::string::npos) {
      items.push_back(
          Ok("msr", "msr device", "the driver is not loaded; the run loads it (modprobe msr)"));
    } else {
      items.push_back(Missing("msr", "msr device",
                              "no /dev/cpu/0/msr, and this kernel has no msr module to load; "
                              "use a kernel built with CONFIG_X86_MSR"));
    }
  }
  std::string filter;
  // The parameter exists only while the driver is there, so a file that cannot be read is no
  // obstacle. Of the values it can hold, only "off" is one.
  if (context.system.ReadFile(context.Path("/sys/module/msr/parameters/allow_writes"), filter,
                              kSmallFile) == 0 &&
      Trimmed(filter) == "off") {
    items.push_back(Missing("msr_writes", "msr writes",
                            "the msr driver refuses MSR writes (allow_writes is \"off\"); "
                            "write \"on\" to /sys/module/msr/parameters/allow_writes"));
  } else {
    items.push_back(Ok("msr_writes", "msr writes"));
  }
}

// Asks only whether the file is there. Whether it shows physical addresses depends on
// CAP_SYS_ADMIN, which CheckRoot looks at.
ReadinessItem CheckPagemap(ProbeContext& context) {
  if (context.system.TypeOf(context.Path("/proc/self/pagemap")) == FileType::kRegular)
    return Ok("pagemap", "pagemap");
  return Missing("pagemap", "pagemap",
                 "/proc/self/pagemap is missing (a kernel without CONFIG_PROC_PAGE_MONITOR), "
                 "so the physical addresses of the SMI buffers cannot be learnt; use a kernel "
                 "that has it");
}

// The same lack is kMissing when the run is to store its request through efivarfs and a kNote when
// it goes through the SMI, which needs no UEFI variables.
void CheckUefi(ProbeContext& context, const ReadinessOptions& options,
               std::vector<ReadinessItem>& items) {
  if (context.system.TypeOf(context.Path("/sys/firmware/efi")) != FileType::kDirectory) {
    const std::string cause =
        "this machine did not start through UEFI (/sys/firmware/efi is "
        "missing), so the kernel offers no UEFI variables";
    if (options.efivarfs)
      items.push_back(Missing("uefi", "UEFI", cause + "; leave out --efivarfs to use the SMI"));
    else
      items.push_back(Note("uefi", "UEFI", cause + "; the run stores its request through the SMI"));
    // Without UEFI there is nothing to mount, so no efivarfs item follows.
    return;
  }
  items.push_back(Ok("uefi", "UEFI"));
  if (context.Mounted("/sys/firmware/efi/efivars", "efivarfs")) {
    items.push_back(Ok("efivarfs", "efivarfs"));
    return;
  }
  const std::string cause =
      "not mounted at /sys/firmware/efi/efivars (mount -t efivarfs "
      "efivarfs /sys/firmware/efi/efivars)";
  if (options.efivarfs)
    items.push_back(Missing("efivarfs", "efivarfs", cause));
  else
    items.push_back(Note("efivarfs", "efivarfs",
                         cause + "; the run stores its request through the SMI, but a pending "
                                 "request cannot be seen"));
}

ReadinessItem CheckSmiPort(ProbeContext& context, const ReadinessOptions& options) {
  std::string fadt;
  const int read =
      context.system.ReadFile(context.Path("/sys/firmware/acpi/tables/FACP"), fadt, kSmallFile);
  if (read < 0) {
    // ENOENT is kept apart from other errors because it speaks about the firmware, while the
    // others speak about access to the file.
    return Missing("smi_port", "SMI port",
                   read == -ENOENT
                       ? "the kernel found no FADT (/sys/firmware/acpi/tables/FACP): the "
                         "firmware offers no ACPI tables, so the run finds no SMI command port"
                       : "/sys/firmware/acpi/tables/FACP cannot be read (" + ErrorText(-read) +
                             "); it is open to root only");
  }
  // The size is tested first, because both the signature comparison and the 4-byte load below rely
  // on it. A table with another signature gets the same answer as a short one.
  if (fadt.size() < formats::AcpiFadt::kSmiCmd + 4 ||
      fadt.compare(formats::AcpiHeader::kSignature, formats::AcpiHeader::kSignatureSize, "FACP") !=
          0)
    return Missing("smi_port", "SMI port", "the FADT is too short to name an SMI command port");
  const std::uint32_t port = formats::LoadLe32(Bytes(fadt), formats::AcpiFadt::kSmiCmd);
  if (port != 0)
    return Ok("smi_port", "SMI port", HexText(port, 4));
  // Zero means that the FADT names no port, which is an obstacle only when the request has to go
  // through the SMI.
  if (options.efivarfs)
    return Ok("smi_port", "SMI port", "none; --efivarfs stores the request without the SMI");
  return Missing("smi_port", "SMI port",
                 "the FADT names no SMI command port, so the run cannot store its request "
                 "through the firmware; on a UEFI machine give --efivarfs");
}

// The ACPI tables as the run finds them: with the opt-in its own search and walk, without it
// only what the EFI system table tells.
ReadinessItem CheckAcpi(ProbeContext& context, const FirmwareFindings* findings) {
  if (findings == nullptr) {
    const std::optional<std::uint64_t> told = SystabRsdp(context);
    return Note("acpi", "ACPI tables",
                std::string("not searched: the run's search of the firmware area and walk of "
                            "the tables read /dev/mem, which needs the opt-in; ") +
                    (told ? "the EFI system table names the RSDP at " + HexText(*told, 8) +
                                ", which the run takes when 0xE0000-0xFFFFF holds none"
                          : "the EFI system table names no RSDP, so the run finds one only in "
                            "0xE0000-0xFFFFF"));
  }
  if (!findings->notMade.empty())
    return Note("acpi", "ACPI tables", "not searched: " + findings->notMade);
  if (!findings->rsdp) {
    const std::optional<std::uint64_t> told = SystabRsdp(context);
    return Missing("acpi", "ACPI tables",
                   "the run finds no RSDP: none with a valid checksum in 0xE0000-0xFFFFF, and " +
                       (told ? "none at " + HexText(*told, 8) +
                                   ", where the EFI system table "
                                   "names it"
                             : std::string("the EFI system table names none")) +
                       ", so it cannot find the SMI command port");
  }
  std::string walked;
  for (std::size_t i = 1; i < findings->tables.size(); ++i)
    walked += (walked.empty() ? "" : ", ") + findings->tables[i].signature;
  return Ok("acpi", "ACPI tables",
            "RSDP at " + HexText(*findings->rsdp, 8) +
                (findings->rsdpFromEfiTable ? " through the EFI system table"
                                            : " in the legacy firmware area") +
                "; the walk lists " + (walked.empty() ? std::string("nothing more") : walked));
}

// The SMI command port as the run's walk finds it in the FADT.
ReadinessItem CheckWalkedSmiPort(const FirmwareFindings& findings,
                                 const ReadinessOptions& options) {
  if (findings.smiPort)
    return Ok("smi_port", "SMI port", HexText(*findings.smiPort, 4));
  if (options.efivarfs)
    return Ok("smi_port", "SMI port", "none; --efivarfs stores the request without the SMI");
  return Missing("smi_port", "SMI port",
                 findings.smiPortProblem +
                     ", so the run cannot store its request through the firmware; on a UEFI "
                     "machine give --efivarfs");
}

// Whether a firmware handler answers the SMI call: asked only with the opt-in, by one
// read-only GetVariable of the flash request.
ReadinessItem CheckSmiHandler(const FirmwareFindings* findings, const ReadinessOptions& options) {
  using Handler = FirmwareFindings::Handler;
  if (options.efivarfs)
    return Ok("smi_handler", "SMI handler", "not needed: --efivarfs stores the request without it");
  if (findings == nullptr) {
    return Note("smi_handler", "SMI handler",
                "not verified: whether the firmware answers the SMI call shows with the opt-in, "
                "which makes one read-only GetVariable call through it");
  }
  if (!findings->notMade.empty() || findings->handler == Handler::kNotAsked) {
    return Note("smi_handler", "SMI handler",
                "not verified: " + (findings->notMade.empty()
                                        ? std::string("the run finds no SMI command port to call")
                                        : findings->notMade));
  }
  if (findings->handler == Handler::kNoAnswer) {
    return Missing("smi_handler", "SMI handler",
                   "no handler answers the call: a read-only GetVariable of " +
                       std::string(formats::FlashRequest::kVariableName) + " through port " +
                       HexText(findings->smiPort.value_or(0), 4) + " left its status field at " +
                       HexText(findings->handlerStatus, 4) +
                       ", so the run's SetVariable would fail (\"Set Varible Fail !!\"); the "
                       "firmware offers no SMI variable service (docs/firmware-side.md); on a "
                       "UEFI machine give --efivarfs");
  }
  return Ok("smi_handler", "SMI handler",
            "answers: a read-only GetVariable of " +
                std::string(formats::FlashRequest::kVariableName) + " gave " +
                findings->handlerStatusName);
}

ReadinessItem CheckVendorId(ProbeContext& context, std::uint16_t vendorId) {
  std::vector<std::string> functions;
  std::error_code error;
  // The error_code forms keep a missing or unreadable folder from throwing; the loop then ends and
  // what was listed so far is used.
  for (fs::directory_iterator entry(context.Path("/sys/bus/pci/devices"), error), end;
       !error && entry != end && functions.size() < kMaxFunctions; entry.increment(error)) {
    functions.push_back(entry->path().filename().string());
  }
  // A directory is listed in no fixed order. Sorting makes the function named in the item the
  // first match by name, the same from one call to the next.
  std::sort(functions.begin(), functions.end());
  if (functions.empty()) {
    return Missing("vendor_id", "vendor id",
                   "no PCI function is listed in /sys/bus/pci/devices, so the maker's "
                   "subsystem vendor id " +
                       HexText(vendorId, 4) + " cannot be seen");
  }
  for (const std::string& function : functions) {
    std::string config;
    // Asks for no more than the header, which already holds the register. A function whose config
    // cannot be read or ends before the register is passed over, so that one silent device does
    // not hide a match on another.
    if (context.system.ReadFile(context.Path("/sys/bus/pci/devices/" + function + "/config"),
                                config, formats::PciConfigHeader::kEnd) != 0 ||
        config.size() < formats::PciConfigHeader::kSubsystemVendorId + 2u) {
      continue;
    }
    // PCI registers are little-endian: the bytes 34 12 give 0x1234.
    const std::uint16_t subsystemVendor =
        formats::LoadLe16(Bytes(config), formats::PciConfigHeader::kSubsystemVendorId);
    if (subsystemVendor == vendorId)
      return Ok("vendor_id", "vendor id", HexText(vendorId, 4) + " at " + function);
  }
  return Missing("vendor_id", "vendor id",
                 "no PCI function carries the maker's subsystem vendor id " + HexText(vendorId, 4) +
                     " at register 0x2C: this is not one of the maker's boards, and the run "
                     "ends at its board check without a change");
}

// Copies the search span into one buffer and has it searched as a whole, so a record that crosses
// a page boundary is still in one piece. An offset in `bytes` is the distance from
// kIdentitySearchStart.
ReadinessItem CheckIdentityRecord(ProbeContext& context, const ReadinessOptions& options) {
  if (!options.optedIn) {
    return Note("identity_record", "identity record",
                "not read: reading the firmware area through /dev/mem needs the opt-in "
                "(--allow-hardware, or TREVLO_ALLOW_HARDWARE=1)");
  }
  const int fd = context.system.Open(context.Path("/dev/mem"), O_RDONLY, 0);
  if (fd < 0) {
    return Missing("identity_record", "identity record",
                   "not read: /dev/mem cannot be opened (" + ErrorText(-fd) + ")");
  }
  // Page by page: a page the kernel refuses (System RAM above 1 MiB) holds no record.
  std::vector<std::uint8_t> bytes(formats::kIdentitySearchSpan, 0);
  for (std::uint32_t at = 0; at < bytes.size(); at += kPage) {
    // The last piece may be shorter than a page: a span of 0x1800 bytes would be read as 0x1000
    // and then 0x800.
    const std::size_t count = std::min<std::size_t>(kPage, bytes.size() - at);
    if (context.system.ReadAt(fd, bytes.data() + at, count, formats::kIdentitySearchStart + at) !=
        static_cast<long>(count)) {
      // A read that stopped midway can leave part of the page filled in. Clearing all of it keeps
      // such a fragment out of the search.
      std::fill(bytes.begin() + at, bytes.begin() + static_cast<long>(at + count), 0);
    }
  }
  context.system.Close(fd);
  const std::optional<formats::IdentityRecordMatch> match = formats::LocateIdentityRecord(bytes);
  if (!match) {
    return Missing("identity_record", "identity record",
                   "the running firmware shows no identity record in " +
                       HexText(formats::kIdentitySearchStart, 5) + "-" +
                       HexText(formats::kIdentitySearchLastCandidate, 6) +
                       ", and the run ends at its board check without a change");
  }
  return Ok("identity_record", "identity record",
            match->record.ModelNameText() + " at " + HexText(match->address, 8));
}

}  // namespace

// The existence of the file is the whole test. An empty result means either that no request is
// pending or that the folder cannot be seen, so a caller who must tell these apart also asks
// whether efivarfs is mounted.
std::optional<std::string> PendingFlashRequest(ProbeContext& context) {
  const std::optional<std::string> name = EfivarfsTransport::FileName(
      formats::FlashRequest::kVariableName, formats::FlashRequest::kVendorGuid.bytes);
  if (!name)
    return std::nullopt;
  const std::string path = context.Path("/sys/firmware/efi/efivars/") + *name;
  if (context.system.TypeOf(path) != FileType::kRegular)
    return std::nullopt;
  return path;
}

std::vector<ReadinessItem> CheckReadiness(ProbeContext& context, const ReadinessOptions& options) {
  std::vector<ReadinessItem> items;
  items.push_back(options.optedIn ? Ok("opt_in", "opt-in")
                                  : Note("opt_in", "opt-in",
                                         "not given: the run needs --allow-hardware, or "
                                         "TREVLO_ALLOW_HARDWARE=1"));
  items.push_back(CheckRoot(context));
  items.push_back(CheckLockdown(context));
  // The run's own search and walk, and the one call through the SMI: only with the opt-in.
  std::optional<FirmwareFindings> found;
  if (options.optedIn && options.findFirmware)
    found = options.findFirmware();
  const FirmwareFindings* findings = found ? &*found : nullptr;
  CheckDevMem(context, findings, items);
  CheckMsr(context, items);
  items.push_back(CheckPagemap(context));
  CheckUefi(context, options, items);
  items.push_back(CheckAcpi(context, findings));
  items.push_back(findings != nullptr && findings->notMade.empty()
                      ? CheckWalkedSmiPort(*findings, options)
                      : CheckSmiPort(context, options));
  items.push_back(CheckSmiHandler(findings, options));
  items.push_back(CheckVendorId(context, options.makersVendorId));
  items.push_back(CheckIdentityRecord(context, options));

  const PowerCheck power = CheckPowerSupply(context);
  items.push_back(power.refused ? Missing("power", "power", power.text)
                                : Ok("power", "power", power.text));
  if (const std::optional<std::string> pending = PendingFlashRequest(context)) {
    items.push_back(Note("flash_request", "flash request",
                         "a flash request is already pending (" +
                             fs::path(*pending).filename().string() + "): the run replaces it"));
  } else if (context.Mounted("/sys/firmware/efi/efivars", "efivarfs")) {
    items.push_back(Ok("flash_request", "flash request", "none pending"));
  } else {
    items.push_back(Note("flash_request", "flash request",
                         "cannot be seen without efivarfs; a pending one is replaced by the run"));
  }
  return items;
}

std::string ReadinessLine(const ReadinessItem& item) {
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when a status is added. kNote leaves the switch, and the return after it covers every
  // remaining path.
  switch (item.status) {
    case Status::kOk:
      return item.label + ": ok" + (item.detail.empty() ? "" : " (" + item.detail + ")");
    case Status::kMissing:
      return item.label + ": missing: " + item.detail;
    case Status::kNote:
      break;
  }
  return item.label + ": note: " + item.detail;
}

// The names are string literals, which the caller must not free. Programs that read the JSON
// output depend on their spelling.
const char* ReadinessStatusName(ReadinessItem::Status status) {
  switch (status) {
    case Status::kOk:
      return "ok";
    case Status::kMissing:
      return "missing";
    case Status::kNote:
      break;
  }
  return "note";
}

bool RunAllowed(const std::vector<ReadinessItem>& items) {
  // An empty list passes too, so the answer means something only for a list that CheckReadiness
  // has filled.
  return std::none_of(items.begin(), items.end(),
                      [](const ReadinessItem& item) { return item.status == Status::kMissing; });
}

}  // namespace trevlo::host
