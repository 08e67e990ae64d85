#include "board/seam/board_dos.h"

#include "base/host_file_rules.h"
#include "base/progress_meter.h"

namespace trevlo::board::seam {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  // Line ends are stripped at the back only, so "pause\r\n" is still recognised.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, which keeps the comparison independent of the host's locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

}  // namespace

BoardDos::BoardDos(std::optional<DosDrive> driveC, KeyboardBuffer& keys, Transcript& transcript,
                   bool stdoutIsDevice)
    : driveC_(std::move(driveC)),
      keys_(keys),
      stdout_(transcript),
      stdoutIsDevice_(stdoutIsDevice) {}

std::unique_ptr<platform::DosFile> BoardDos::Open(std::string_view path, std::string_view mode) {
  if (!driveC_)
    return nullptr;
  const bool create = !mode.empty() && (mode.front() == 'w' || mode.front() == 'a');
  const auto host = driveC_->Resolve(path, create);
  if (!host)
    return nullptr;
  std::unique_ptr<platform::DosFile> file = base::OpenHostFile(*host, mode);
  if (!create)
    return file;
  return copy_.Meter(std::move(file), progress_, path);
}

std::unique_ptr<platform::DosFile> BoardDos::CreateNew(std::string_view path) {
  if (!driveC_)
    return nullptr;
  const auto host = driveC_->Resolve(path, true);
  if (!host)
    return nullptr;
  return copy_.Meter(base::CreateNewHostFile(*host), progress_, path);
}

bool BoardDos::Rename(std::string_view from, std::string_view to) {
  if (!driveC_)
    return false;
  const auto source = driveC_->Resolve(from, false);
  const auto target = driveC_->Resolve(to, true);
  return source && target && base::RenameToFreeHostName(*source, *target);
}

bool BoardDos::Remove(std::string_view path) {
  if (!driveC_)
    return false;
  const auto host = driveC_->Resolve(path, false);
  return host && base::RemoveHostFile(*host);
}

bool BoardDos::FlushFolder(std::string_view path) {
  if (!driveC_)
    return false;
  const auto host = driveC_->Resolve(path, true);
  return host && base::FlushHostFolder(*host);
}

platform::DosEntry BoardDos::Examine(std::string_view path) {
  return driveC_ ? driveC_->Examine(path) : platform::DosEntry::kOther;
}

std::optional<std::uint64_t> BoardDos::FreeSpace() {
  if (!driveC_)
    return std::nullopt;
  return base::FreeHostSpace(driveC_->root());
}

int BoardDos::RunCommand(std::string_view command) {
  // The whole trimmed command must match: " PAUSE " does, while "pause >nul" falls through to -1.
  if (EqualsIgnoringCase(Trim(command), "pause")) {
    stdout_ << "Press any key to continue . . ." << std::flush;
    // A real pause would wait for the key; the board never waits, and says so.
    if (!keys_.Take())
      stdout_ << " (no key typed: going on)";
    stdout_ << '\n' << std::flush;
    return 0;
  }
  return -1;  // the board's command interpreter runs nothing else
}

}  // namespace trevlo::board::seam
