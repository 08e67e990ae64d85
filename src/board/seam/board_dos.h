#pragma once

#include <memory>
#include <optional>

#include "base/progress_meter.h"
#include "board/seam/dos_drive.h"
#include "board/seam/keyboard_buffer.h"
#include "board/seam/transcript_stream.h"
#include "platform/dos.h"

namespace trevlo::board::seam {

// DOS on the board: drive C (when the board has one) is a folder on the host, the
// current directory C:\. Files open in the binary modes "rb", "wb", "ab" and "r+b"
// (also written "rb+"); a host file with no write permission bit carries the read-only
// attribute: it opens "rb" only and cannot be removed. "Create new file" makes a file only
// under a free name. Rename keeps to the drive and refuses an existing target; remove takes
// files only. The command interpreter knows "pause": it prints "Press any key to
// continue . . ." on standard output and takes one key from the keyboard buffer; with none
// waiting it says so behind the prompt (" (no key typed: going on)") and returns at once.
// Standard output goes to the board's transcript.
class BoardDos : public platform::Dos {
 public:
  BoardDos(std::optional<DosDrive> driveC, KeyboardBuffer& keys, Transcript& transcript,
           bool stdoutIsDevice);

  char CurrentDrive() override { return 'C'; }
  std::unique_ptr<platform::DosFile> Open(std::string_view path, std::string_view mode) override;
  std::unique_ptr<platform::DosFile> CreateNew(std::string_view path) override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool Remove(std::string_view path) override;
  bool FlushFolder(std::string_view path) override;
  platform::DosEntry Examine(std::string_view path) override;
  std::optional<std::uint64_t> FreeSpace() override;
  int RunCommand(std::string_view command) override;
  bool StdoutIsDevice() override { return stdoutIsDevice_; }
  // What the program writes ends a progress meter's open line first.
  std::ostream& StandardOutput() override {
    base::ProgressMeter::EndOpenLine();
    return stdout_;
  }
  void CopyStarting(std::string_view source, std::string_view target, std::uint64_t size) override {
    copy_.Announce(source, target, size);
  }

  void SetStdoutIsDevice(bool device) { stdoutIsDevice_ = device; }
  // Files opened for writing show how much has been written there (ProgressMeter); null:
  // nothing shown.
  void SetProgressOutput(std::ostream* out) { progress_ = out; }
  const DosDrive* driveC() const { return driveC_ ? &*driveC_ : nullptr; }

 private:
  std::optional<DosDrive> driveC_;
  KeyboardBuffer& keys_;
  TranscriptStream stdout_;
  bool stdoutIsDevice_;
  std::ostream* progress_ = nullptr;
  base::CopyAnnouncement copy_;
};

}  // namespace trevlo::board::seam
