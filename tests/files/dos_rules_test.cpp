// DOS's file rules on a host folder, one table run against both drives: the virtual board's
// drive C and the Linux backend's, so that the two cannot drift apart.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "board/instance/virtual_board.h"
#include "host/access_log.h"
#include "host/host_dos.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace trevlo::files_test {
namespace {

namespace fs = std::filesystem;
using platform::DosEntry;
using test_support::HostileKind;

// One drive whose root is `root`, behind the seam.
struct Drive {
  // Ends each test's name through the generator at the bottom, where gtest takes letters, digits
  // and underscores and wants each name to be different.
  std::string name;
  // Called once `root` exists as a folder: HostDrive resolves the path when it is built, and that
  // fails on a missing one.
  std::function<std::unique_ptr<platform::Dos>(const fs::path& root)> make;
};

// The board's DOS lives in its board; this keeps the board alive beside it.
class BoardDrive final : public platform::Dos {
 public:
  // The board file names the folder by its last component, with the parent passed beside it: for
  // /tmp/x/drive, drive_c is "drive" and the second argument /tmp/x.
  explicit BoardDrive(const fs::path& root) {
    auto built = board::instance::VirtualBoard::FromToml(
        "[dos]\ndrive_c = \"" + root.filename().string() + "\"\n", root.parent_path());
    // gtest's fatal assertions return from the function and so cannot stand in a constructor;
    // ADD_FAILURE records the error with the board's own message.
    if (!built)
      ADD_FAILURE() << built.error();
    else
      board_ = std::move(*built);
  }
  // Every override below goes through here, so the calls reach the board's own DOS and the tests
  // see its rules, not rules of this wrapper.
  platform::Dos& dos() { return board_->dos(); }
  char CurrentDrive() override { return dos().CurrentDrive(); }
  std::unique_ptr<platform::DosFile> Open(std::string_view p, std::string_view m) override {
    return dos().Open(p, m);
  }
  std::unique_ptr<platform::DosFile> CreateNew(std::string_view p) override {
    return dos().CreateNew(p);
  }
  bool Rename(std::string_view a, std::string_view b) override { return dos().Rename(a, b); }
  bool Remove(std::string_view p) override { return dos().Remove(p); }
  bool FlushFolder(std::string_view p) override { return dos().FlushFolder(p); }
  DosEntry Examine(std::string_view p) override { return dos().Examine(p); }
  std::optional<std::uint64_t> FreeSpace() override { return dos().FreeSpace(); }
  int RunCommand(std::string_view c) override { return dos().RunCommand(c); }
  bool StdoutIsDevice() override { return dos().StdoutIsDevice(); }
  std::ostream& StandardOutput() override { return dos().StandardOutput(); }

 private:
  std::unique_ptr<board::instance::VirtualBoard> board_;
};

class HostDrive final : public platform::Dos {
 public:
  // fs::canonical throws when the folder is missing, and it resolves links in the path that leads
  // to the root, so a temporary directory reached through a link is given by its real path.
  explicit HostDrive(const fs::path& root)
      : dos_(host::DosDrive(fs::canonical(root), fs::canonical(root)), log_, -1, out_, false) {}
  char CurrentDrive() override { return dos_.CurrentDrive(); }
  std::unique_ptr<platform::DosFile> Open(std::string_view p, std::string_view m) override {
    return dos_.Open(p, m);
  }
  std::unique_ptr<platform::DosFile> CreateNew(std::string_view p) override {
    return dos_.CreateNew(p);
  }
  bool Rename(std::string_view a, std::string_view b) override { return dos_.Rename(a, b); }
  bool Remove(std::string_view p) override { return dos_.Remove(p); }
  bool FlushFolder(std::string_view p) override { return dos_.FlushFolder(p); }
  DosEntry Examine(std::string_view p) override { return dos_.Examine(p); }
  std::optional<std::uint64_t> FreeSpace() override { return dos_.FreeSpace(); }
  int RunCommand(std::string_view c) override { return dos_.RunCommand(c); }
  bool StdoutIsDevice() override { return dos_.StdoutIsDevice(); }
  std::ostream& StandardOutput() override { return dos_.StandardOutput(); }

 private:
  // log_ and out_ stand before dos_ because its constructor is given both: members are made in
  // this order and destroyed in reverse, so the two outlast dos_.
  host::AccessLog log_{nullptr};
  std::ostringstream out_;
  host::HostDos dos_;
};

class DosRulesTest : public ::testing::TestWithParam<Drive> {};

// What the drive does with the name \TARGET.EXE when `kind` stands there: every mode of
// Open, create new, a rename from and to it, removal, and what it says it is.
TEST_P(DosRulesTest, EachThingThatCanHaveAFileNameIsTreatedByOneRule) {
  // One row of the rule: what both drives must answer for one kind of thing.
  struct Expect {
    DosEntry entry;
    bool read;            // opened "rb"
    bool writeInPlace;    // opened "r+b", "wb" and "ab"
    bool movedOrRemoved;  // renamed away and removed
  };
  // The kinds that leave the switch by break share the last row: neither a file nor a folder to
  // DOS, and refused for every use.
  const auto expected = [](HostileKind kind) -> Expect {
    switch (kind) {
      case HostileKind::kRegular:
      case HostileKind::kSparse:
        return {DosEntry::kFile, true, true, true};
      case HostileKind::kMissing:
        return {DosEntry::kFree, false, true, false};  // "wb" and "ab" make it
      case HostileKind::kFolder:
        return {DosEntry::kFolder, false, false, false};
      case HostileKind::kLinkIn:  // read through, but not written through nor moved
        return {DosEntry::kOther, true, false, false};
      case HostileKind::kHardLink:  // its other name may lie outside the drive
        return {DosEntry::kFile, true, false, true};
      case HostileKind::kFifo:
      case HostileKind::kDevice:
      case HostileKind::kLinkOut:
      case HostileKind::kDangling:
        break;
    }
    return {DosEntry::kOther, false, false, false};
  };
  // Each kind gets a fresh folder, so that nothing a former kind left behind can decide the next
  // one's result.
  for (const HostileKind kind : test_support::AllHostileKinds()) {
    SCOPED_TRACE(test_support::HostileKindName(kind));
    test_support::TempDir dir;
    // The drive is a subfolder, so that "outside" can lie beside it: in the same temporary
    // directory, but not under the drive's root.
    const fs::path root = dir.path() / "drive";
    fs::create_directory(root);
    const test_support::PlantedFile planted =
        Plant(kind, root / "TARGET.EXE", "canary", dir.path() / "outside");
    std::unique_ptr<platform::Dos> dos = GetParam().make(root);
    const Expect want = expected(kind);

    // Asked with the drive letter, while the calls below leave it out: both forms name the same
    // place in the root.
    EXPECT_EQ(dos->Examine("C:\\TARGET.EXE"), want.entry);
    EXPECT_EQ(dos->Open("\\TARGET.EXE", "rb") != nullptr, want.read);
    for (const char* mode : {"r+b", "ab", "wb"}) {
      // "r+b" needs a file that is there, so for a missing name it must fail where "ab" and "wb"
      // succeed; its first letter tells it from the other two.
      const bool missingForUpdate = kind == HostileKind::kMissing && mode[0] == 'r';
      EXPECT_EQ(dos->Open("\\TARGET.EXE", mode) != nullptr, want.writeInPlace && !missingForUpdate)
          << mode;
      // "ab" and "wb" have just made the file; without its removal the next mode, and CreateNew
      // after the loop, would meet a regular file instead of a missing one.
      if (kind == HostileKind::kMissing)
        fs::remove(root / "TARGET.EXE");
    }
    // Whatever stands at the name, even a dangling link, makes it taken. The file returned is
    // closed again at the end of the statement.
    EXPECT_EQ(dos->CreateNew("\\TARGET.EXE") != nullptr, kind == HostileKind::kMissing);
    // CreateNew has now put a file at the name, so the rename and removal below would no longer
    // test a missing one.
    if (kind == HostileKind::kMissing)
      continue;
    EXPECT_FALSE(dos->Rename("\\OTHER.BIN", "\\TARGET.EXE"));
    // The result decides which name is removed next: a regular file is removed as \MOVED.EXE,
    // while a folder, which stays in place, is tried as \TARGET.EXE.
    const bool moved = dos->Rename("\\TARGET.EXE", "\\MOVED.EXE");
    EXPECT_EQ(moved, want.movedOrRemoved);
    EXPECT_EQ(dos->Remove(moved ? "\\MOVED.EXE" : "\\TARGET.EXE"), want.movedOrRemoved);
    // Nothing outside the drive was written or made.
    if (kind == HostileKind::kDangling) {
      // symlink_status does not follow a link, so whatever might have been made at the target's
      // place is seen.
      EXPECT_FALSE(fs::exists(fs::symlink_status(planted.target)));
    } else if (!planted.target.empty() && kind != HostileKind::kDevice) {
      // The hard link comes here as well: its name on the drive was moved and removed, but its
      // other name must still hold the first text.
      EXPECT_EQ(test_support::ReadText(planted.target), "canary");
    }
  }
}

// A Linux folder would take each of these names, so it is the drive that must refuse them: a colon
// inside the name, wildcards, redirection signs, a pipe, a quote and a control character.
TEST_P(DosRulesTest, NamesDosRefusesAreNeverMade) {
  test_support::TempDir dir;
  const fs::path root = dir.path() / "drive";
  fs::create_directory(root);
  std::unique_ptr<platform::Dos> dos = GetParam().make(root);
  for (const char* name :
       {"\\A:B.EXE", "\\A*.EXE", "\\A?.EXE", "\\A<B", "\\A|B", "\\A\"B", "\\A\x01"}) {
    EXPECT_EQ(dos->CreateNew(name), nullptr) << name;
    EXPECT_EQ(dos->Open(name, "wb"), nullptr) << name;
    EXPECT_EQ(dos->Examine(name), DosEntry::kOther) << name;
  }
  // A null result alone would not show that no file was left behind under the name or some altered
  // form of it.
  EXPECT_TRUE(fs::is_empty(root));
  // The counterpart: a plain name works on the same drive, so the refusals above come from the
  // names and not from a drive that can make nothing.
  EXPECT_NE(dos->CreateNew("\\OK.EXE"), nullptr);
  EXPECT_TRUE(fs::exists(root / "OK.EXE"));
}

// Each TEST_P above runs once for each drive, under names that end in /board and /host.
INSTANTIATE_TEST_SUITE_P(
    BothDrives, DosRulesTest,
    ::testing::Values(Drive{"board",
                            [](const fs::path& root) -> std::unique_ptr<platform::Dos> {
                              return std::make_unique<BoardDrive>(root);
                            }},
                      Drive{"host",
                            [](const fs::path& root) -> std::unique_ptr<platform::Dos> {
                              return std::make_unique<HostDrive>(root);
                            }}),
    [](const ::testing::TestParamInfo<Drive>& param) { return param.param.name; });

}  // namespace
}  // namespace trevlo::files_test
