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

// With the error code form, a failed lookup gives an empty path instead of an exception.
fs::path CurrentDirectory(const HostOptions& options) {
  if (!options.currentDirectory.empty())
    return options.currentDirectory;
  std::error_code error;
  return fs::current_path(error);
}

// The link is read from the real /proc, not below options.systemRoot; a caller using another tree
// can set options.executable.
fs::path Executable(const HostOptions& options) {
  if (!options.executable.empty())
    return options.executable;
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error);
}

// Why the hardware cannot be reached, from `cause`. Every refusal comes before the first
// access, so nothing has been touched.
base::Status Unreachable(const base::Status& cause) {
  if (cause)
    return cause;
  return base::Status::Failure("cannot reach the hardware: " + cause.error() +
                               ". Nothing was touched.");
}

}  // namespace

// Members are destroyed in reverse order of declaration, so log_ and system_, declared first,
// outlive the objects that were given references to them.
HostPlatform::~HostPlatform() = default;

// OpenHostPlatform's steps, each on the platform being opened; each fails with the one
// message the program shows.
class HostPlatformAssembly {
 public:
  HostPlatformAssembly(HostPlatform& host, const HostOptions& options, ProbeContext& context)
      : host_(host), options_(options), context_(context) {}

  // A platform on `system` with the access log the options ask for, nothing opened yet.
  static std::unique_ptr<HostPlatform> NewPlatform(const HostOptions& options,
                                                   std::unique_ptr<System> system) {
    std::unique_ptr<HostPlatform> host(new HostPlatform());
    host->log_ = std::make_unique<AccessLog>(
        options.verbose ? (options.log != nullptr ? options.log : &std::cerr) : nullptr);
    host->system_ = std::move(system);
    return host;
  }

  // The drive the tool's DOS view stands on, and this program's path on it.
  base::Result<DosDrive> ChooseDrive() {
    std::string mountInfo;
    context_.system.ReadFile(context_.Path("/proc/self/mountinfo"), mountInfo, 1 << 20);
    base::Result<DosDrive> drive = DosDrive::Choose(options_.driveRoot, options_.needs.fatDrive,
                                                    mountInfo, CurrentDirectory(options_));
    if (!drive)
      return drive;
    const fs::path executable = Executable(options_);
    if (std::optional<std::string> dosPath = drive->DosPathOf(executable)) {
      host_.programPath_ = *dosPath;
    } else if (options_.needs.fatDrive) {
      return base::Result<DosDrive>::Failure(
          "this program (" + executable.string() + ") does not lie on drive C (" +
          drive->root().string() +
          "): the firmware flashes from a file on that drive, so run the copy that lies there");
    }
    context_.log.Trace(
        "Drive C is " + drive->root().string() +
        (host_.programPath_.empty() ? "" : "; this program is " + host_.programPath_));
    return drive;
  }

  base::Status OpenPorts() {
    host_.ports_ = std::make_unique<IoPorts>(context_.system, context_.log);
    if (!options_.needs.ports)
      return {};
    int refused = 0;
    const base::Status opened = host_.ports_->Open(options_.needs.portRanges, &refused);
    if (!opened && refused == EPERM)
      return Unreachable(base::Status::Failure(context_.PermissionRefusal(opened.error())));
    return Unreachable(opened);
  }

  // /dev/mem, with the System RAM the kernel lists and the RSDP the EFI system table names.
  base::Status OpenMemory() {
    host_.memory_ = std::make_unique<DevMem>(context_.system, context_.log);
    if (!options_.needs.memory)
      return {};
    if (base::Status opened = Unreachable(host_.memory_->Open(context_.Path("/dev/mem"))); !opened)
      return opened;
    host_.memory_->SetSystemRam(SystemRam());
    host_.rsdp_ = EfiRsdp();
    return {};
  }

  base::Status OpenMsr() {
    if (!options_.needs.msr)
      return {};
    // CPUID and the MSRs then speak of the same processor.
    if (const int pinned = context_.system.PinToCpu(0); pinned != 0)
      context_.log.Trace("  cannot keep this process on processor 0: " +
                         std::generic_category().message(-pinned));
    host_.msr_ = std::make_unique<MsrDevice>(context_.system, context_.log);
    return Unreachable(host_.msr_->Open(context_.Path("/dev/cpu/0/msr")));
  }

  base::Status OpenLowMemory() {
    host_.lowMemory_ = std::make_unique<PagemapLowMemory>(context_.system, context_.log);
    if (!options_.needs.lowMemory)
      return {};
    return Unreachable(host_.lowMemory_->Open(context_.Path("/proc/self/pagemap")));
  }

  // What the system is served with besides the access methods: the processor on them, DOS on
  // the drive, the console, the BIOS's restart and the variables' transport.
  void AddServices(DosDrive drive) {
    HostPlatform& host = host_;
    host.processor_ = std::make_unique<HostProcessor>(
        context_.system, context_.log, *host.ports_, host.msr_.get(),
        options_.needs.lowMemory ? host.lowMemory_.get() : nullptr);
    std::ostream* text = options_.textOutput;
    host.dos_ = std::make_unique<HostDos>(std::move(drive), context_.log, STDIN_FILENO,
                                          text != nullptr ? *text : std::cout,
                                          text == nullptr && isatty(STDOUT_FILENO) != 0);
    // A long copy shows its progress while standard error is a terminal.
    if (isatty(STDERR_FILENO) != 0)
      host.dos_->SetProgressOutput(&std::cerr);
    host.console_ = text != nullptr ? std::make_unique<AnsiConsole>(
                                          [text](std::string_view part) { *text << part; }, false)
                                    : AnsiConsole::ForThisProcess();
    host.bios_ = std::make_unique<HostBios>(context_.system, context_.log,
                                            context_.Path("/sys/kernel/reboot/mode"));
    if (options_.efivarfs) {
      host.transport_ = std::make_unique<EfivarfsTransport>(
          context_.system, context_.log, context_.Path("/sys/firmware/efi/efivars"));
    }
  }

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> SystemRam() {
    std::string iomem;
    context_.system.ReadFile(context_.Path("/proc/iomem"), iomem, 1 << 20);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> systemRam;
    for (const IomemRegion& region : ParseIomem(iomem)) {
      if (region.name == "System RAM")
        systemRam.emplace_back(region.first, region.last);
    }
    return systemRam;
  }

  // Where a UEFI firmware keeps its RSDP, for a legacy area that holds none.
  std::optional<std::uint64_t> EfiRsdp() {
    std::string systab;
    if (context_.system.ReadFile(context_.Path("/sys/firmware/efi/systab"), systab,
                                 kMaxSystabSize) != 0)
      return std::nullopt;
    const std::optional<std::uint64_t> rsdp = RsdpFromSystab(systab);
    if (rsdp) {
      char text[96];
      std::snprintf(text, sizeof text, "The EFI system table gives the RSDP at 0x%llX",
                    static_cast<unsigned long long>(*rsdp));
      context_.log.Trace(text);
    }
    return rsdp;
  }

  HostPlatform& host_;
  const HostOptions& options_;
  ProbeContext& context_;
};

base::Result<std::unique_ptr<HostPlatform>> OpenHostPlatform(const HostOptions& options,
                                                             const HardwareOptIn& optIn,
                                                             const SystemFactory& makeSystem) {
  using Opened = base::Result<std::unique_ptr<HostPlatform>>;
  if (!optIn.granted()) {
    return Opened::Failure(options.intent.empty() ? optIn.RefusalText()
                                                  : options.intent + "\n" + optIn.RefusalText());
  }
  std::unique_ptr<System> made = makeSystem(optIn.grant());
  System& system = *made;
  std::unique_ptr<HostPlatform> host = HostPlatformAssembly::NewPlatform(options, std::move(made));
  ProbeContext context{system, options.systemRoot, host->log()};
  if (const base::Status available =
          Unreachable(CheckAvailability(options.needs, options.efivarfs, context));
      !available)
    return Opened::Failure(available.error());

  HostPlatformAssembly assembly(*host, options, context);
  base::Result<DosDrive> drive = assembly.ChooseDrive();
  if (!drive)
    return Opened::Failure(drive.error());
  // The access methods, opened but not yet used.
  base::Status opened = assembly.OpenPorts();
  if (opened)
    opened = assembly.OpenMemory();
  if (opened)
    opened = assembly.OpenMsr();
  if (opened)
    opened = assembly.OpenLowMemory();
  if (!opened)
    return Opened::Failure(opened.error());
  assembly.AddServices(std::move(*drive));
  return host;
}

base::Result<std::unique_ptr<HostPlatform>> OpenHostPlatform(const HostOptions& options) {
  return OpenHostPlatform(
      options, HardwareOptIn::FromEnvironment(options.allowHardware),
      [](const HardwareGrant& grant) { return std::make_unique<LinuxSystem>(grant); });
}

}  // namespace trevlo::host
