#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "host/access_log.h"
#include "host/host_options.h"
#include "host/system.h"

namespace trevlo::host {

// What a probe works with: the system layer, the tree /proc, /sys and /dev are under, and
// the log of the probe order.
struct ProbeContext {
  ProbeContext(System& system_, std::string root_, AccessLog& log_)
      : system(system_), root(std::move(root_)), log(log_) {}

  System& system;
  std::string root;
  AccessLog& log;
  // Set by the lockdown check when the kernel's lockdown state could not be read: why not
  // ("securityfs is not mounted"); then `lockdownHint` holds what points to lockdown, if
  // anything ("lockdown=integrity is on its command line").
  std::string lockdownUnchecked;
  std::string lockdownHint;

  // `absolute` ("/proc/iomem") inside the root.
  std::string Path(std::string_view absolute) const;
  // `cause`, a refusal the kernel gave root (EPERM), with the possible lockdown added when
  // lockdown could not be checked.
  std::string PermissionRefusal(std::string cause) const;
  // Whether /proc/self/mounts shows a file system of `type` mounted at `point`.
  bool Mounted(std::string_view point, std::string_view type) const;
};

// The kernel's lockdown as /sys/kernel/security/lockdown tells it, and what else points to
// it when that file cannot be read.
struct KernelLockdown {
  enum class State { kOff, kOn, kNotBuilt, kUnknown };
  State state = State::kOff;
  std::string mode;                // kOn: "integrity" or "confidentiality"
  std::string unknownWhy;          // kUnknown: why the state cannot be read
  bool securityfsMounted = false;  // kNotBuilt and kUnknown: securityfs at its place
  std::string commandLine;         // kNotBuilt and kUnknown: "lockdown=..." of /proc/cmdline
};
KernelLockdown ReadKernelLockdown(const ProbeContext& context);

// One way of reaching the board: what it is, whether the command needs it, and whether
// this machine offers it, or why not (one sentence naming the cause).
struct AccessMethod {
  std::string_view name;
  std::string_view noun;  // "I/O ports", "the msr device"
  std::string_view what;
  bool (*needed)(const HostNeeds& needs, bool efivarfs);
  base::Status (*detect)(ProbeContext& context);
};

// The methods in probe order.
std::span<const AccessMethod> AccessMethods();

// The methods a command needs, in words and probe order: "I/O ports and /dev/mem"; "no
// hardware" when it needs none.
std::string NeededMethodsText(const HostNeeds& needs, bool efivarfs);

// Before any hardware is touched: the preconditions (root, no kernel lockdown where it can
// be read; otherwise the context is marked so that EPERM refusals name it), then each
// method the command needs, in probe order, logging "Trying ..." lines. Done when
// everything needed is there; otherwise fails with the first cause found, and nothing was
// touched. A probe opens files and maps pages at most; it never reads or writes the
// hardware behind them.
base::Status CheckAvailability(const HostNeeds& needs, bool efivarfs, ProbeContext& context);

}  // namespace trevlo::host
