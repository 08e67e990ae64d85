/*
 * Answers BIOS requests with what the kernel offers: a keystroke is logged and refused, and a warm
 * restart becomes a kernel restart. WarmRestart selects the mode, syncs, then asks; if control
 * comes back, it restores the earlier mode and stores the reason.
 */
#include "host/host_bios.h"

#include <fcntl.h>

#include <cstdio>
#include <system_error>

namespace trevlo::host {

namespace {

// The mode file's text ends in a newline; "cold\n" becomes "cold", fit to be written back later.
std::string SelectedMode(const std::string& text) {
  std::string mode = text;
  while (!mode.empty() && (mode.back() == '\n' || mode.back() == ' '))
    mode.pop_back();
  return mode;
}

}  // namespace

bool HostBios::PushKeystroke(std::uint16_t keystroke) {
  char text[128];
  std::snprintf(text, sizeof text,
                "keystroke 0x%04X not placed: the BIOS keyboard buffer is out of reach under "
                "Linux",
                static_cast<unsigned>(keystroke));
  log_.Problem(text);
  return false;
}

// Reads before writing, because the write replaces the value to be returned. An empty result tells
// the caller there is nothing to restore.
std::string HostBios::SetRebootMode(const std::string& mode) {
  std::string earlier;
  if (system_.ReadFile(rebootModePath_, earlier, 64) != 0)
    return "";
  earlier = SelectedMode(earlier);
  const int fd = system_.Open(rebootModePath_, O_WRONLY, 0);
  if (fd < 0)
    return "";
  const long put = system_.Write(fd, mode.data(), mode.size());
  system_.Close(fd);
  if (put != static_cast<long>(mode.size()))
    return "";
  return earlier;
}

void HostBios::WarmRestart() {
  restartAsked_ = true;
  const std::string earlier = SetRebootMode("warm");
  log_.Trace(earlier.empty()
                 ? "Restarting through the kernel, in its own reboot mode (it writes the "
                   "warm-boot flag at 0040:0072 itself)"
                 : "Restarting through the kernel in its warm mode (it writes the warm-boot flag "
                   "0x1234 at 0040:0072 itself)");
  // Must precede the restart, since nothing here runs after a successful one.
  system_.Sync();
  const int result = system_.Restart();
  // Still here: the kernel said no.
  if (!earlier.empty())
    SetRebootMode(earlier);
  restartFailure_ = "the kernel refused to restart the machine (reboot: " +
                    std::generic_category().message(result < 0 ? -result : 0) + ")";
}

}  // namespace trevlo::host
