// Replacing a board's files: the streaming writer's temporary, its commit and its abandon, and
// that a name planted where a temporary might go (a link out of the board, a file of another
// writer) changes nothing but the file being replaced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "board/fw/variable_store_file.h"
#include "board/instance/board_instance.h"
#include "board/instance/board_state.h"
#include "firmware_fixture.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Checks how base::AtomicFileWriter replaces a file, first by itself and then inside a whole
// board. The writer cases call Begin, Write and then Commit or some way of giving up, and judge
// the result by the target's text and by Names, whose listing would show a leftover temporary.
// PlantedNames makes a board instance beside a file outside it, plants links in the instance, has
// the board rewrite its state files and opens it again. Span passes text on as bytes without
// copying, so the text must outlive the call.
std::span<const std::uint8_t> Span(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Sorted because a directory iterator gives its entries in no fixed order; subfolders are listed
// by name but not entered.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFileWriter, StreamsChunksIntoATemporaryAndReplacesTheFileOnlyAtTheCommit) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "firmware.bin";
  testing::WriteText(file, "old");
  base::AtomicFileWriter out;
  std::string error;
  ASSERT_TRUE(out.Begin(file, error)) << error;
  ASSERT_TRUE(out.Write(Span("new "), error)) << error;
  ASSERT_TRUE(out.Write(Span("image"), error)) << error;
  // Two writes have gone by and the target still reads as before, so a reader in the middle of a
  // replacement sees the whole old file.
  EXPECT_EQ(testing::ReadText(file), "old");
  EXPECT_TRUE(base::IsTemporaryFor(out.temporaryPath().filename().string(), "firmware.bin"))
      << out.temporaryPath();
  // Read through a second handle while the writer is still open: both chunks have reached the file
  // itself, in order, before the commit.
  EXPECT_EQ(testing::ReadText(out.temporaryPath()), "new image");
  ASSERT_TRUE(out.Commit(error)) << error;
  EXPECT_EQ(testing::ReadText(file), "new image");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"firmware.bin"});
  EXPECT_FALSE(out.Commit(error));  // once only
}

TEST(AtomicFileWriter, AnAbandonedOrDroppedWriterLeavesTheOldFileAndNoTemporary) {
  // Besides Abandon, a writer can end by being moved into a local that dies with the lambda, or by
  // having a new writer assigned over it; the assignment must clean up what it overwrites.
  const std::function<void(base::AtomicFileWriter&)> ends[] = {
      [](base::AtomicFileWriter& out) { out.Abandon(); },
      [](base::AtomicFileWriter& out) { base::AtomicFileWriter dropped = std::move(out); },
      [](base::AtomicFileWriter& out) { out = base::AtomicFileWriter(); },
  };
  for (const auto& end : ends) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "cmos.bin";
    testing::WriteText(file, "old");
    base::AtomicFileWriter out;
    std::string error;
    ASSERT_TRUE(out.Begin(file, error) && out.Write(Span("partly"), error)) << error;
    end(out);
    EXPECT_EQ(testing::ReadText(file), "old");
    // `out` is still alive here, so the temporary was removed by `end` itself and not by the
    // destructor at the end of the loop body.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"cmos.bin"});
  }
}

TEST(AtomicFileWriter, TwoWritersOfOneFileHaveTemporariesOfTheirOwn) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "variables.bin";
  base::AtomicFileWriter first, second;
  std::string error;
  ASSERT_TRUE(first.Begin(file, error) && first.Write(Span("first"), error)) << error;
  ASSERT_TRUE(second.Begin(file, error) && second.Write(Span("second"), error)) << error;
  EXPECT_NE(first.temporaryPath(), second.temporaryPath());
  ASSERT_TRUE(first.Commit(error)) << error;
  EXPECT_EQ(testing::ReadText(file), "first");
  // The second temporary survived the first writer's commit; the later commit decides the content.
  ASSERT_TRUE(second.Commit(error)) << error;
  EXPECT_EQ(testing::ReadText(file), "second");
}

TEST(AtomicFileWriter, OnlyTheWritersOwnTemporaryNamesCountAsLeftBehind) {
  struct Case {
    const char* name;
    bool temporary;
  };
  // The accepted shape is the target's name, a dot, decimal digits, a hyphen, eight lowercase hex
  // digits and .tmp. The refused rows miss it by one thing, such as seven hex digits, capitals, no
  // number before the hyphen or another file's name.
  const Case cases[] = {
      {"variables.bin.1234-0a1b2c3d.tmp", true},
      {"variables.bin.1-ffffffff.tmp", true},
      {"variables.bin.tmp", false},
      {"variables.bin", false},
      {"variables.bin.1234-0a1b2c3.tmp", false},
      {"variables.bin.1234-0A1B2C3D.tmp", false},
      {"variables.bin.-0a1b2c3d.tmp", false},
      {"variables.bin.12x4-0a1b2c3d.tmp", false},
      {"variables.bin.1234-0a1b2c3d.tmpx", false},
      {"cmos.bin.1234-0a1b2c3d.tmp", false},
      {"xvariables.bin.1234-0a1b2c3d.tmp", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(base::IsTemporaryFor(c.name, "variables.bin"), c.temporary) << c.name;
}

// A board instance made from a small board file with a non-volatile variable.
class PlantedNames : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteText(dir_.path() / "board.toml",
                       testing::FirmwareBoardToml("model = \"MODEL X1\"\n", "[acpi]\n"));
    std::string error;
    const base::Status made = instance::CreateBoardInstance(inst(), dir_.path() / "board.toml");
    ASSERT_TRUE(made) << made.error();
    testing::WriteText(dir_.path() / "outside.txt", "outside");
  }

  fs::path inst() const { return dir_.path() / "inst"; }

  testing::TempDir dir_;
};

TEST_F(PlantedNames, ALinkWhereATemporaryUsedToGoRedirectsNoStateFile) {
  struct Case {
    const char* file;
    std::function<bool(instance::VirtualBoard&, std::string&)> change;
  };
  const formats::Guid guid{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  const Case cases[] = {
      {fw::kVariableStateFile,
       [&](instance::VirtualBoard& board, std::string& error) {
         fw::VariableStore& store = board.firmware().variables();
         error = store.lastPersistError();
         // Attributes 7 include the non-volatile bit, so setting the variable has to reach the
         // state file.
         return store.Set(u"Planted", guid, 7, Bytes{1, 2}) == fw::VariableStatus::kSuccess;
       }},
      {instance::kCmosStateFile,
       [](instance::VirtualBoard& board, std::string& error) {
         // Port 0x70 selects CMOS cell 0x40 and port 0x71 then writes its value, so the order
         // matters.
         board.machine().cmos.Write(0x70, 8, 0x40);
         board.machine().cmos.Write(0x71, 8, 0x5A);
         const base::Status saved = board.SaveState();
         error = saved.error();
         return saved.ok();
       }},
      {fw::BoardFirmware::kImageStateFile,
       [](instance::VirtualBoard& board, std::string& error) {
         const Bytes image(4096, 0xC3);
         auto written = board.firmware().NewImageWriter(error);
         return written && written->Write(image, error) &&
                board.firmware().Flash(image.size(), image, std::move(written), error);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::create_symlink(dir_.path() / "outside.txt", inst() / (std::string(c.file) + ".tmp"));
    std::string error;
    {
      // The inner scope closes the board before the checks, so they also cover what closing it
      // writes.
      auto opened = instance::VirtualBoard::Open(inst());
      ASSERT_TRUE(opened) << opened.error();
      EXPECT_TRUE(c.change(**opened, error)) << error;
    }
    EXPECT_EQ(testing::ReadText(dir_.path() / "outside.txt"), "outside");
    // symlink_status looks at the name itself; a link moved into the state file's place would fail
    // here even if it led to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(inst() / c.file)));
    auto reopened = instance::VirtualBoard::Open(inst());
    EXPECT_TRUE(reopened) << reopened.error();
  }
}

}  // namespace
}  // namespace trevlo::board
