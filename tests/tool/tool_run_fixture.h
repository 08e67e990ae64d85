#pragma once

// Runs of the tool on virtual boards, the way a user's run goes: a board directory with its
// board.toml and drive C's root C/, the package placed on the drive, RunTool with a DOS
// command line, and afterwards the transcript, the files on the drive and the flash request
// as the firmware's variable store holds it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/instance/virtual_board.h"
#include "platform/platform.h"
#include "support/forwarding_dos.h"
#include "support/forwarding_platform.h"
#include "support/program_run.h"
#include "tool/tool_entry.h"

namespace trevlo::tool::testing {

using Bytes = std::vector<std::uint8_t>;

// What a test board is: whether it is one of the maker's, its running firmware (identity
// record and the versions it accepts), whether its firmware answers the SMI and whether its
// keyboard controller answers.
struct TestBoardSettings {
  bool makers = true;  // a PCI function carries the maker's subsystem vendor
  bool identity = true;
  std::string model = "TR-B450 PRO";
  int major = 1;
  int minor = 0;
  int minMajor = 1;
  int minMinor = 0;
  bool smmHandler = true;
  bool keyboardControllerResponsive = true;
};

std::string BoardToml(const TestBoardSettings& spec);

// A package as the tool reads it (1,235 bytes at least): a 1 KiB MZ program image, the
// Place_Offset record, a capsule header, the image's identity record behind some padding,
// and more padding up to `size` bytes when given.
Bytes ToolPackage(std::string_view baseName = "TREVLO", std::uint32_t offset = 0x417,
                  std::string_view model = "TR-B450 PRO", int major = 1, int minor = 5,
                  std::size_t size = 0);

// DOS on the board with faults a test switches on, and a record of the writes to files
// opened for writing ("wb" and the like, or made by "create new file").
class FaultyDos final : public test_support::ForwardingDos {
 public:
  explicit FaultyDos(platform::Dos& dos) : ForwardingDos(dos) {}

  // Files opened "rb" read as if they ended at this position (their length says more).
  std::optional<std::uint64_t> readableUpTo;
  std::optional<std::uint64_t> writeLimit;  // files opened for writing take this many bytes
  bool failClose = false;                   // closing a file opened for writing fails
  bool createFails = false;                 // "create new file" fails, whatever the name
  bool failCommit = false;                  // committing a file to the disk fails
  // Renames for which it returns true fail, as a full directory or a fault would make them.
  std::function<bool(std::string_view from, std::string_view to)> refuseRename;
  std::vector<std::size_t> writes;  // the size of each write to a file opened for writing

  std::unique_ptr<platform::DosFile> Open(std::string_view path, std::string_view mode) override;
  std::unique_ptr<platform::DosFile> CreateNew(std::string_view path) override;
  // Told of each step that makes the copy durable or moves it: "commit" (a file's data to
  // the disk), "rename FROM TO", "flush PATH" (a folder's entries to the disk).
  std::function<void(std::string_view)> journal;
  bool Rename(std::string_view from, std::string_view to) override {
    if (journal)
      journal("rename " + std::string(from) + " " + std::string(to));
    return !(refuseRename && refuseRename(from, to)) && ForwardingDos::Rename(from, to);
  }
  // The room the drive says it has left (DOS function 0x36), in place of the board's.
  std::optional<std::uint64_t> freeSpace;
  std::optional<std::uint64_t> FreeSpace() override {
    return freeSpace ? freeSpace : ForwardingDos::FreeSpace();
  }
  bool FlushFolder(std::string_view path) override {
    if (journal)
      journal("flush " + std::string(path));
    return ForwardingDos::FlushFolder(path);
  }
  // "SOURCE TARGET SIZE" of each copy the program announces to the backend's progress, and
  // the number of writes made before it.
  std::vector<std::string> copiesAnnounced;
  void CopyStarting(std::string_view source, std::string_view target, std::uint64_t size) override {
    copiesAnnounced.push_back(std::string(source) + " " + std::string(target) + " " +
                              std::to_string(size) + " after " + std::to_string(writes.size()) +
                              " writes");
    ForwardingDos::CopyStarting(source, target, size);
  }
};

// A board's platform with FaultyDos in place of its DOS.
class FaultyPlatform final : public test_support::ForwardingPlatform {
 public:
  explicit FaultyPlatform(platform::Platform& platform)
      : ForwardingPlatform(platform), dos_(platform.dos()) {}

  FaultyDos& faultyDos() { return dos_; }

  platform::Dos& dos() override { return dos_; }

 private:
  FaultyDos dos_;
};

class ToolRunTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Writes board.toml; every run opens the board directory afresh.
  void MakeBoard(const TestBoardSettings& spec = {});
  // A file on drive C, by its name below the root ("UTIL/TOOL.EXE").
  void Put(const std::string& name, const Bytes& bytes);
  std::optional<Bytes> Get(const std::string& name) const;
  // The names in the drive's root, sorted.
  std::vector<std::string> RootNames() const;

  // Runs the tool with the DOS command line on the board opened afresh; keys are typed for
  // "pause". RunFaulty runs it through FaultyDos, whose faults `adjust` switches on.
  ToolOutcome Run(std::vector<std::string> commandLine, std::string_view keys = "",
                  ToolRunMode mode = {});
  ToolOutcome RunFaulty(std::vector<std::string> commandLine,
                        const std::function<void(FaultyDos&)>& adjust, ToolRunMode mode = {});
  // The FaultyDos of the latest RunFaulty.
  FaultyDos& faultyDos() { return faulty_->faultyDos(); }

  // The run's two channels, each exactly as written.
  std::string Out() const;
  std::string Console() const;
  const board::seam::Transcript& transcript() const { return board_->transcript(); }
  board::instance::VirtualBoard& board() { return *board_; }

  // The flash request variable as the board's variable store holds it, read back through
  // the variable service; nullopt when there is none. `attributes` receives its attributes.
  std::optional<Bytes> StoredRequest(std::uint32_t* attributes = nullptr);

  std::filesystem::path dir_;
  std::unique_ptr<board::instance::VirtualBoard> board_;

 private:
  std::unique_ptr<FaultyPlatform> faulty_;

  void OpenBoard();
};

// A program built beside the tests, run as a user runs it: its exit status and output.
using test_support::ProgramRun;
using test_support::Quoted;
using test_support::RunProgram;
// The --json line a run ends with: the last line of its standard output.
nlohmann::json Summary(const ProgramRun& run);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadFile(const std::filesystem::path& path);

}  // namespace trevlo::tool::testing
