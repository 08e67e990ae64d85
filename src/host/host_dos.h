#pragma once

#include <iosfwd>
#include <memory>
#include <string_view>
#include <utility>

#include "base/progress_meter.h"
#include "base/shown_text.h"
#include "host/access_log.h"
#include "host/dos_drive.h"
#include "platform/dos.h"

namespace trevlo::host {

// The DOS services on the host: drive C is the drive root (the FAT file system the tool is
// run from, or the directory the user named), files are the host's files found without
// regard to case (never through a link that leads out of the drive root), a file without
// write permission bits is read-only (it opens "rb" only and is not removed), "create new
// file" takes only a free name, rename never replaces, and the command interpreter knows the one
// command the system runs, "pause", which waits for a key on the terminal.
class HostDos final : public platform::Dos {
 public:
  // `input`: the descriptor "pause" waits on (standard input); `output`: the standard
  // output stream; `outputIsDevice`: whether standard output is a terminal.
  HostDos(DosDrive drive, AccessLog& log, int input, std::ostream& output, bool outputIsDevice)
      : drive_(std::move(drive)),
        log_(log),
        input_(input),
        output_(output),
        outputIsDevice_(outputIsDevice),
        shown_(output) {}

  const DosDrive& drive() const { return drive_; }

  char CurrentDrive() override { return DosDrive::kLetter; }
  std::unique_ptr<platform::DosFile> Open(std::string_view path, std::string_view mode) override;
  std::unique_ptr<platform::DosFile> CreateNew(std::string_view path) override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool Remove(std::string_view path) override;
  bool FlushFolder(std::string_view path) override;
  platform::DosEntry Examine(std::string_view path) override;
  std::optional<std::uint64_t> FreeSpace() override;
  // "pause" (any case): "Press any key to continue . . . ", then one key (without echo on a
  // terminal; an ended input counts as the key); status 0. Any other command: there is no
  // command interpreter to run it; status -1, as when DOS cannot start one.
  int RunCommand(std::string_view command) override;
  bool StdoutIsDevice() override { return outputIsDevice_; }
  // On a terminal the program's text has its control characters escaped (base::TerminalSafe).
  // What the program writes ends a progress meter's open line first.
  std::ostream& StandardOutput() override {
    base::ProgressMeter::EndOpenLine();
    return outputIsDevice_ ? static_cast<std::ostream&>(shown_) : output_;
  }
  void CopyStarting(std::string_view source, std::string_view target, std::uint64_t size) override {
    copy_.Announce(source, target, size);
  }
  // Files created for writing show how much has been written (a copy to a slow USB stick)
  // on `out`, standard error when it is a terminal; null: nothing shown. `clock` times the
  // meters (the steady clock unless a test sets one).
  void SetProgressOutput(std::ostream* out, base::ProgressMeter::Clock clock = {}) {
    progress_ = out;
    copy_ = base::CopyAnnouncement(std::move(clock));
  }

 private:
  DosDrive drive_;
  AccessLog& log_;
  int input_;
  std::ostream& output_;
  bool outputIsDevice_;
  base::TerminalSafeOutput shown_;
  std::ostream* progress_ = nullptr;
  base::CopyAnnouncement copy_;
};

}  // namespace trevlo::host
