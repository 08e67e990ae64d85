#pragma once

#include <string>

#include "host/access_log.h"
#include "host/system.h"
#include "platform/bios.h"

namespace trevlo::host {

// The BIOS services a program under Linux can stand in for.
//
// The warm restart is the kernel's: the file systems are synced (the tool has just written
// its copy and closed its files) and the kernel restarts the machine. The kernel writes the
// BIOS data area's warm-boot flag at 0040:0072 itself on the way down, over whatever the
// program stored there: 0x1234 (skip the memory test) when its reboot mode is "warm",
// which the backend selects first through /sys/kernel/reboot/mode where the kernel offers
// it, and 0 for its default cold restart otherwise.
class HostBios final : public platform::Bios {
 public:
  // `rebootModePath`: the kernel's reboot mode file (/sys/kernel/reboot/mode).
  HostBios(System& system, AccessLog& log, std::string rebootModePath)
      : system_(system), log_(log), rebootModePath_(std::move(rebootModePath)) {}

  // The BIOS keyboard buffer is out of reach of a Linux program: false, as for a full
  // buffer.
  bool PushKeystroke(std::uint16_t keystroke) override;
  // Returns only when the kernel refused to restart; restartFailure() then tells why.
  void WarmRestart() override;

  bool restartAsked() const { return restartAsked_; }
  const std::string& restartFailure() const { return restartFailure_; }

 private:
  // Writes `mode` to the reboot mode file; the earlier mode, or "" when there is none.
  std::string SetRebootMode(const std::string& mode);

  System& system_;
  AccessLog& log_;
  std::string rebootModePath_;
  bool restartAsked_ = false;
  std::string restartFailure_;
};

}  // namespace trevlo::host
