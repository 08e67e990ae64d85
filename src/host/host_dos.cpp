#include "host/host_dos.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ostream>
#include <string>
#include <system_error>

#include "base/dos_path.h"
#include "base/host_file_rules.h"
#include "base/stdio_file.h"

namespace trevlo::host {

namespace fs = std::filesystem;

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Reads one byte from `fd`, in raw mode without echo when it is a terminal.
void WaitForKey(int fd) {
  termios saved{};
  const bool terminal = isatty(fd) != 0 && tcgetattr(fd, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    // Without ICANON a single key arrives without Enter being pressed.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
  }
  char key = 0;
  // Only an interrupted read is repeated; end of input returns 0 and ends the wait.
  while (read(fd, &key, 1) < 0 && errno == EINTR) {
  }
  if (terminal)
    tcsetattr(fd, TCSANOW, &saved);
}

}  // namespace

std::unique_ptr<platform::DosFile> HostDos::Open(std::string_view path, std::string_view mode) {
  const std::optional<fs::path> host = drive_.Resolve(path);
  if (!host)
    return nullptr;
  std::unique_ptr<platform::DosFile> file = base::OpenHostFile(*host, mode);
  const bool create = !mode.empty() && (mode.front() == 'w' || mode.front() == 'a');
  return create ? copy_.Meter(std::move(file), progress_, path) : std::move(file);
}

std::unique_ptr<platform::DosFile> HostDos::CreateNew(std::string_view path) {
  const std::optional<fs::path> host = drive_.Resolve(path);
  return host ? copy_.Meter(base::CreateNewHostFile(*host), progress_, path) : nullptr;
}

bool HostDos::Rename(std::string_view from, std::string_view to) {
  const std::optional<fs::path> source = drive_.Resolve(from);
  const std::optional<fs::path> target = drive_.Resolve(to);
  return source && target && base::RenameToFreeHostName(*source, *target);
}

bool HostDos::Remove(std::string_view path) {
  const std::optional<fs::path> host = drive_.Resolve(path);
  return host && base::RemoveHostFile(*host);
}

bool HostDos::FlushFolder(std::string_view path) {
  const std::optional<fs::path> host = drive_.Resolve(path);
  return host && base::FlushHostFolder(*host);
}

platform::DosEntry HostDos::Examine(std::string_view path) {
  return drive_.Examine(path);
}

std::optional<std::uint64_t> HostDos::FreeSpace() {
  return base::FreeHostSpace(drive_.root());
}

int HostDos::RunCommand(std::string_view command) {
  // Surrounding blanks and case do not matter, so " Pause " matches, but "pause x" does not.
  if (base::AsciiUpper(Trim(command)) != "PAUSE") {
    log_.Problem("there is no command interpreter here to run \"" + std::string(command) + "\"");
    return -1;
  }
  // Flushed so that the prompt is visible before the wait blocks.
  output_ << "Press any key to continue . . . " << std::flush;
  WaitForKey(input_);
  output_ << std::endl;
  return 0;
}

}  // namespace trevlo::host
