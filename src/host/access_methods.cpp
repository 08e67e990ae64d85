#include "host/access_methods.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "host/iomem_map.h"

namespace trevlo::host {

namespace {

constexpr std::size_t kSmallFile = 1 << 20;

std::string ErrorText(int error) {
  return std::generic_category().message(error);
}

std::string Hex(std::uint64_t value) {
  // A 64-bit value has at most 16 hex digits, so 24 bytes hold it with its NUL.
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// Takes off the line end that kernel files carry, so that "off\n" compares equal to "off".
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

base::Status DetectPorts(ProbeContext&) {
  // ioperm and iopl need nothing beyond root and an unlocked kernel, which the
  // preconditions have checked; the ports themselves are opened when the run starts.
  return {};
}

base::Status DetectDevMem(ProbeContext& context) {
  const std::string path = context.Path("/dev/mem");
  if (context.system.TypeOf(path) != FileType::kCharacterDevice)
    return base::Status::Failure(
        "the kernel offers no /dev/mem (it was built without CONFIG_DEVMEM)");
  const int fd = context.system.Open(path, O_RDWR | O_SYNC, 0);
  if (fd == -EPERM)
    return base::Status::Failure(
        context.PermissionRefusal("/dev/mem cannot be opened: " + ErrorText(EPERM)));
  if (fd < 0)
    return base::Status::Failure("/dev/mem cannot be opened: " + ErrorText(-fd));

  std::string iomem;
  std::string refusal;
  const int read = context.system.ReadFile(context.Path("/proc/iomem"), iomem, kSmallFile);
  if (read < 0) {
    context.log.Trace("  /proc/iomem cannot be read (" + ErrorText(-read) +
                      "): busy regions not probed");
  }
  for (const IomemRegion& region : RegionsTheToolReads(ParseIomem(iomem))) {
    // Mapping a page asks the kernel's permission for it without reading anything there.
    int error = 0;
    const std::uint64_t page = region.first & ~std::uint64_t{0xFFF};
    void* mapping = context.system.MapShared(fd, 0x1000, page, error);
    const std::string range = Hex(region.first) + "-" + Hex(region.last) + " (" + region.name + ")";
    if (mapping != nullptr) {
      context.system.Unmap(mapping, 0x1000);
      context.log.Trace("  " + range + ": open to /dev/mem");
      continue;
    }
    if (error == EPERM) {
      refusal = "the kernel refuses /dev/mem access to " + range +
                ", a region it holds busy (STRICT_DEVMEM with CONFIG_IO_STRICT_DEVMEM); boot "
                "with iomem=relaxed on the kernel command line to allow it";
      break;
    }
    context.log.Trace("  " + range + ": cannot be mapped uncached (" + ErrorText(error) +
                      "), it will be mapped write-back or read plainly");
  }
  context.system.Close(fd);
  return refusal.empty() ? base::Status() : base::Status::Failure(refusal);
}

base::Status DetectMsr(ProbeContext& context) {
  const std::string device = context.Path("/dev/cpu/0/msr");
  if (context.system.TypeOf(device) != FileType::kCharacterDevice) {
    context.log.Trace("  /dev/cpu/0/msr is missing: loading the msr driver (modprobe msr)");
    const int status = context.system.Run({"modprobe", "msr"});
    if (context.system.TypeOf(device) != FileType::kCharacterDevice) {
      const std::string how = status < 0 ? "could not be run: " + ErrorText(-status)
                                         : "ended with status " + std::to_string(status);
      return base::Status::Failure(
          "no msr device (/dev/cpu/0/msr): the kernel's msr driver is not loaded and "
          "\"modprobe msr\" " +
          how + "; load the driver, or use a kernel built with CONFIG_X86_MSR");
    }
  }
  std::string filter;
  if (context.system.ReadFile(context.Path("/sys/module/msr/parameters/allow_writes"), filter,
                              kSmallFile) == 0 &&
      Trimmed(filter) == "off") {
    return base::Status::Failure(
        "the kernel's msr driver refuses MSR writes "
        "(/sys/module/msr/parameters/allow_writes is \"off\"); write \"on\" there to allow "
        "them");
  }
  return {};
}

base::Status DetectPagemap(ProbeContext& context) {
  if (context.system.TypeOf(context.Path("/proc/self/pagemap")) != FileType::kRegular) {
    return base::Status::Failure(
        "/proc/self/pagemap is missing (a kernel without CONFIG_PROC_PAGE_MONITOR), so the "
        "physical addresses of the SMI buffers cannot be learnt");
  }
  return {};
}

base::Status DetectEfivarfs(ProbeContext& context) {
  if (context.system.TypeOf(context.Path("/sys/firmware/efi")) != FileType::kDirectory) {
    return base::Status::Failure(
        "no efivarfs: this machine did not start through UEFI (/sys/firmware/efi is "
        "missing), so its firmware offers no UEFI variables to the kernel; leave out "
        "--efivarfs to use the SMI");
  }
  if (context.Mounted("/sys/firmware/efi/efivars", "efivarfs"))
    return {};
  return base::Status::Failure(
      "no efivarfs: it is not mounted at /sys/firmware/efi/efivars (mount -t efivarfs "
      "efivarfs /sys/firmware/efi/efivars)");
}

// The order of the rows is both the order of probing and the order of the names in
// NeededMethodsText. The last row depends on the efivarfs flag alone, the others on HostNeeds
// alone.
constexpr std::array kMethods = {
    AccessMethod{"ioports", "I/O ports",
                 "I/O ports: ioperm for the ports used, iopl(3) only where ioperm is "
                 "refused; in/out of 8, 16 and 32 bits",
                 [](const HostNeeds& needs, bool) { return needs.ports; }, DetectPorts},
    AccessMethod{"devmem", "/dev/mem",
                 "physical memory through /dev/mem: mapped pages, plain reads where a "
                 "page cannot be mapped",
                 [](const HostNeeds& needs, bool) { return needs.memory; }, DetectDevMem},
    AccessMethod{"msr", "the msr device",
                 "model-specific registers through /dev/cpu/0/msr; CPUID directly",
                 [](const HostNeeds& needs, bool) { return needs.msr; }, DetectMsr},
    AccessMethod{"pagemap", "locked pages with /proc/self/pagemap",
                 "SMI buffers in locked pages, physical addresses from "
                 "/proc/self/pagemap",
                 [](const HostNeeds& needs, bool) { return needs.lowMemory; }, DetectPagemap},
    AccessMethod{"efivarfs", "efivarfs",
                 "UEFI variables through efivarfs at /sys/firmware/efi/efivars",
                 [](const HostNeeds&, bool efivarfs) { return efivarfs; }, DetectEfivarfs},
};

// The kernel command line's lockdown= parameter; empty when it has none.
std::string LockdownParameter(const ProbeContext& context) {
  std::string line;
  if (context.system.ReadFile(context.Path("/proc/cmdline"), line, kSmallFile) != 0)
    return "";
  std::size_t at = 0;
  while ((at = line.find("lockdown=", at)) != std::string::npos) {
    // The match has to begin a word, so "nolockdown=" is passed over. In "quiet lockdown=integrity
    // ro" the match is at 6 and the space at 24, giving "lockdown=integrity".
    if (at == 0 || line[at - 1] == ' ') {
      const std::size_t end = line.find_first_of(" \n", at);
      return Trimmed(line.substr(at, end == std::string::npos ? end : end - at));
    }
    // Steps over the 9 characters of "lockdown=", since searching again from the same place would
    // find the same match forever.
    at += 9;
  }
  return "";
}

base::Status CheckLockdown(ProbeContext& context) {
  const KernelLockdown lockdown = ReadKernelLockdown(context);
  switch (lockdown.state) {
    case KernelLockdown::State::kOff:
      return {};
    case KernelLockdown::State::kNotBuilt:
      context.log.Trace("  kernel lockdown: none (this kernel has no lockdown support)");
      return {};
    case KernelLockdown::State::kUnknown:
      // Without securityfs nothing tells whether the kernel is locked down: the refusals it
      // gives root later are worded as a possible lockdown.
      context.lockdownUnchecked = lockdown.unknownWhy;
      context.lockdownHint =
          lockdown.commandLine.empty() ? "" : lockdown.commandLine + " is on its command line";
      context.log.Trace(
          "  kernel lockdown: cannot be checked (" + context.lockdownUnchecked + ")" +
          (context.lockdownHint.empty() ? std::string() : "; " + context.lockdownHint));
      return {};
    case KernelLockdown::State::kOn:
      break;
  }
  return base::Status::Failure(
      "the kernel is locked down (" + lockdown.mode +
      " mode, /sys/kernel/security/lockdown): it refuses I/O ports, /dev/mem and MSR writes "
      "to every program, root included; start the machine without lockdown (no lockdown= "
      "on the kernel command line, and Secure Boot off where it turns lockdown on)");
}

}  // namespace

// Separates three outcomes of reading one file: a mode, a kernel without lockdown support, and no
// answer. The mount and command line fields are filled only when the read fails.
KernelLockdown ReadKernelLockdown(const ProbeContext& context) {
  KernelLockdown lockdown;
  std::string text;
  const int read =
      context.system.ReadFile(context.Path("/sys/kernel/security/lockdown"), text, kSmallFile);
  if (read == 0) {
    // The active mode stands in brackets: "none [integrity] confidentiality" has them at 5 and 15
    // and gives "integrity". With "[none]" or no brackets the state keeps its initial value.
    const std::size_t open = text.find('[');
    const std::size_t close = text.find(']', open);
    if (open != std::string::npos && close != std::string::npos &&
        text.substr(open + 1, close - open - 1) != "none") {
      lockdown.state = KernelLockdown::State::kOn;
      lockdown.mode = text.substr(open + 1, close - open - 1);
    }
    return lockdown;
  }
  lockdown.securityfsMounted = context.Mounted("/sys/kernel/security", "securityfs");
  lockdown.commandLine = LockdownParameter(context);
  // A missing file proves that support is absent only while securityfs is mounted; without the
  // mount it would be missing either way.
  if (read == -ENOENT && lockdown.securityfsMounted) {
    lockdown.state = KernelLockdown::State::kNotBuilt;
    return lockdown;
  }
  lockdown.state = KernelLockdown::State::kUnknown;
  lockdown.unknownWhy =
      read == -ENOENT ? "securityfs is not mounted at /sys/kernel/security"
                      : "/sys/kernel/security/lockdown cannot be read (" + ErrorText(-read) + ")";
  return lockdown;
}

std::string ProbeContext::Path(std::string_view absolute) const {
  if (root.empty() || root == "/")
    return std::string(absolute);
  // A root of "/tmp/sys/" and "/proc/iomem" give "/tmp/sys/proc/iomem"; one trailing slash is
  // dropped because the absolute path brings its own.
  std::string path = root;
  if (path.back() == '/')
    path.pop_back();
  path += absolute;
  return path;
}

bool ProbeContext::Mounted(std::string_view point, std::string_view type) const {
  std::string mounts;
  // The result is not tested: text without a matching line counts as not mounted.
  system.ReadFile(Path("/proc/self/mounts"), mounts, kSmallFile);
  std::size_t start = 0;
  while (start < mounts.size()) {
    std::size_t end = mounts.find('\n', start);
    if (end == std::string::npos)
      end = mounts.size();
    const std::string line = mounts.substr(start, end - start);
    start = end + 1;
    char mountPoint[512] = {};
    char mountType[64] = {};
    // The device field is skipped and not counted, hence 2. The widths leave one byte for the NUL
    // in each array. The point is compared as passed, without the root prefix that Path adds.
    if (std::sscanf(line.c_str(), "%*s %511s %63s", mountPoint, mountType) == 2 &&
        std::string_view(mountPoint) == point && std::string_view(mountType) == type) {
      return true;
    }
  }
  return false;
}

std::string ProbeContext::PermissionRefusal(std::string cause) const {
  // An empty reason means that lockdown was settled, so the cause stands by itself.
  if (lockdownUnchecked.empty())
    return cause;
  return cause + "; " +
         (lockdownHint.empty() ? std::string("a locked-down kernel refuses this to root")
                               : "the kernel may be locked down (" + lockdownHint +
                                     "), which refuses this to root") +
         ", but lockdown could not be checked: " + lockdownUnchecked +
         " (mount -t securityfs securityfs /sys/kernel/security, then read "
         "/sys/kernel/security/lockdown)";
}

std::span<const AccessMethod> AccessMethods() {
  return kMethods;
}

std::string NeededMethodsText(const HostNeeds& needs, bool efivarfs) {
  std::vector<std::string_view> names;
  for (const AccessMethod& method : kMethods) {
    if (method.needed(needs, efivarfs))
      names.push_back(method.noun);
  }
  if (names.empty())
    return "no hardware";
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Three names read "I/O ports, /dev/mem and the msr device": a comma before the second, "and"
    // before the last.
    if (i != 0)
      text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

base::Status CheckAvailability(const HostNeeds& needs, bool efivarfs, ProbeContext& context) {
  const bool anyHardware = needs.ports || needs.memory || needs.msr || needs.lowMemory || efivarfs;
  if (!anyHardware)
    return {};
  context.log.Trace("Checking what the kernel allows");
  context.log.Trace("  this command uses " + NeededMethodsText(needs, efivarfs));
  if (context.system.EffectiveUserId() != 0) {
    return base::Status::Failure(
        "not running as root: I/O ports, /dev/mem, the msr device and firmware variables "
        "are open to root only (run it as root, or with sudo)");
  }
  if (base::Status unlocked = CheckLockdown(context); !unlocked)
    return unlocked;
  for (const AccessMethod& method : kMethods) {
    if (!method.needed(needs, efivarfs))
      continue;
    context.log.Trace("Trying method " + std::string(method.name) + " (" +
                      std::string(method.what) + ")...");
    base::Status available = method.detect(context);
    context.log.Trace(available ? "  " + std::string(method.name) + ": OK"
                                : "  " + std::string(method.name) + ": No, " + available.error());
    if (!available)
      return available;
  }
  return {};
}

}  // namespace trevlo::host
