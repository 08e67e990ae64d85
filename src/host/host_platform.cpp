#include "host/host_platform.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "host/access_methods.h"
#include "host/efi_systab.h"
#include "host/iomem_map.h"
#include "host/linux_system.h"

namespace trevlo::host {

namespace fs = std::filesystem;

namespace {

fs::path CurrentDirectory(const HostOptions& options) {
  if (!options.currentDirectory.empty())
    return options.currentDirectory;
  std::error_code error;
  return fs::current_path(error);
}

fs::path Executable(const HostOptions& options) {
  if (!options.executable.empty())
    return options.executable;
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error);
}

// Tells why the hardware cannot be reached when `cause` holds a reason; true then. Every
// refusal comes before the first access, so nothing has been touched.
bool Unreachable(const std::string& cause, std::string& error) {
  if (cause.empty())
    return false;
  error = "cannot reach the hardware: " + cause + ". Nothing was touched.";
  return true;
}

}  // namespace

HostPlatform::~HostPlatform() = default;

std::unique_ptr<HostPlatform> OpenHostPlatform(const HostOptions& options,
                                               const HardwareOptIn& optIn,
                                               const SystemFactory& makeSystem,
                                               std::string& error) {
  if (!optIn.granted()) {
    error =
        options.intent.empty() ? optIn.RefusalText() : options.intent + "\n" + optIn.RefusalText();
    return nullptr;
  }
  std::unique_ptr<HostPlatform> host(new HostPlatform());
  host->log_ = std::make_unique<AccessLog>(
      options.verbose ? (options.log != nullptr ? options.log : &std::cerr) : nullptr);
  AccessLog& log = *host->log_;
  host->system_ = makeSystem(optIn.grant());
  System& system = *host->system_;

  ProbeContext context{system, options.systemRoot, log};
  if (Unreachable(CheckAvailability(options.needs, options.efivarfs, context), error))
    return nullptr;

  // The drive the tool's DOS view stands on, and this program's path on it.
  std::string mountInfo;
  system.ReadFile(context.Path("/proc/self/mountinfo"), mountInfo, 1 << 20);
  const fs::path current = CurrentDirectory(options);
  std::optional<DosDrive> drive =
      DosDrive::Choose(options.driveRoot, options.needs.fatDrive, mountInfo, current, error);
  if (!drive)
    return nullptr;
  const fs::path executable = Executable(options);
  if (std::optional<std::string> dosPath = drive->DosPathOf(executable)) {
    host->programPath_ = *dosPath;
  } else if (options.needs.fatDrive) {
    error = "this program (" + executable.string() + ") does not lie on drive C (" +
            drive->root().string() +
            "): the firmware flashes from a file on that drive, so run the copy that lies there";
    return nullptr;
  }
  log.Trace("Drive C is " + drive->root().string() +
            (host->programPath_.empty() ? "" : "; this program is " + host->programPath_));

  // The access methods, opened but not yet used.
  host->ports_ = std::make_unique<IoPorts>(system, log);
  if (options.needs.ports) {
    int refused = 0;
    std::string cause = host->ports_->Open(options.needs.portRanges, &refused);
    if (!cause.empty() && refused == EPERM)
      cause = context.PermissionRefusal(cause);
    if (Unreachable(cause, error))
      return nullptr;
  }
  host->memory_ = std::make_unique<DevMem>(system, log);
  if (options.needs.memory) {
    if (Unreachable(host->memory_->Open(context.Path("/dev/mem")), error))
      return nullptr;
    std::string iomem;
    system.ReadFile(context.Path("/proc/iomem"), iomem, 1 << 20);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> systemRam;
    for (const IomemRegion& region : ParseIomem(iomem)) {
      if (region.name == "System RAM")
        systemRam.emplace_back(region.first, region.last);
    }
    host->memory_->SetSystemRam(std::move(systemRam));
    // Where a UEFI firmware keeps its RSDP, for a legacy area that holds none.
    std::string systab;
    if (system.ReadFile(context.Path("/sys/firmware/efi/systab"), systab, kMaxSystabSize) == 0) {
      host->rsdp_ = RsdpFromSystab(systab);
      if (host->rsdp_) {
        char text[96];
        std::snprintf(text, sizeof text, "The EFI system table gives the RSDP at 0x%llX",
                      static_cast<unsigned long long>(*host->rsdp_));
        log.Trace(text);
      }
    }
  }
  if (options.needs.msr) {
    // CPUID and the MSRs then speak of the same processor.
    if (const int pinned = system.PinToCpu(0); pinned != 0)
      log.Trace("  cannot keep this process on processor 0: " +
                std::generic_category().message(-pinned));
    host->msr_ = std::make_unique<MsrDevice>(system, log);
    if (Unreachable(host->msr_->Open(context.Path("/dev/cpu/0/msr")), error))
      return nullptr;
  }
  host->lowMemory_ = std::make_unique<PagemapLowMemory>(system, log);
  if (options.needs.lowMemory) {
    if (Unreachable(host->lowMemory_->Open(context.Path("/proc/self/pagemap")), error))
      return nullptr;
  }
  host->processor_ =
      std::make_unique<HostProcessor>(system, log, *host->ports_, host->msr_.get(),
                                      options.needs.lowMemory ? host->lowMemory_.get() : nullptr);
  std::ostream* text = options.textOutput;
  host->dos_ = std::make_unique<HostDos>(std::move(*drive), log, STDIN_FILENO,
                                         text != nullptr ? *text : std::cout,
                                         text == nullptr && isatty(STDOUT_FILENO) != 0);
  // A long copy shows its progress while standard error is a terminal.
  if (isatty(STDERR_FILENO) != 0)
    host->dos_->SetProgressOutput(&std::cerr);
  host->console_ = text != nullptr ? std::make_unique<AnsiConsole>(
                                         [text](std::string_view part) { *text << part; }, false)
                                   : AnsiConsole::ForThisProcess();
  host->bios_ = std::make_unique<HostBios>(system, log, context.Path("/sys/kernel/reboot/mode"));
  if (options.efivarfs) {
    host->transport_ =
        std::make_unique<EfivarfsTransport>(system, log, context.Path("/sys/firmware/efi/efivars"));
  }
  return host;
}

std::unique_ptr<HostPlatform> OpenHostPlatform(const HostOptions& options, std::string& error) {
  return OpenHostPlatform(
      options, HardwareOptIn::FromEnvironment(options.allowHardware),
      [](const HardwareGrant& grant) { return std::make_unique<LinuxSystem>(grant); }, error);
}

}  // namespace trevlo::host
