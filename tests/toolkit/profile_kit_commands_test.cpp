// trevlo-kit profiles on boards whose firmware keeps the profiles: a profile exported from one
// board goes into another board of the same model and is refused by any other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "board_program_run.h"

namespace trevlo::toolkit::profiles {
namespace {

namespace fs = std::filesystem;
using testing::MakerBoard;
using testing::ProgramRun;
using testing::VariableEntry;

constexpr const char* kSlotGuid = "{8F132913-6907-4192-A227-6CBCD7A50E6C}";
// Besides the version variable, the name list and the setup data of its entries are kept under
// this GUID; kSlotGuid covers the variables of the numbered slots.
constexpr const char* kVersionGuid = "{EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}";
constexpr std::int64_t kTime = 1798000000;

// The slot layout, with "Gaming" and five bytes of setup data in slot 0.
std::string SlotLayoutWithProfile() {
  // The version byte 02 selects numbered slots. The name is UCS-2, low byte first, with a zero
  // unit at its end: 4700 is "G".
  return VariableEntry("PEL_USER_DEF_VER", kVersionGuid, "02") +
         VariableEntry("PEL_USER_DEF_NAME00", kSlotGuid, "470061006D0069006E0067000000") +
         VariableEntry("PEL_USER_DEF00", kSlotGuid, "0102030405");
}

// A name list, as "EzUserSetupNVSync" holds it, in hexadecimal; its count is the number of
// names.
std::string NameListHex(const std::vector<std::string>& names) {
  // A header of 16 bytes comes first, with the count in byte 0 and the total length in byte 8.
  // Both are single bytes here, so a list must stay below 256 bytes in total.
  std::vector<std::uint8_t> bytes(16, 0);
  bytes[0] = static_cast<std::uint8_t>(names.size());
  for (const std::string& name : names) {
    for (const char c : name) {
      bytes.push_back(static_cast<std::uint8_t>(c));
      bytes.push_back(0);
    }
    bytes.insert(bytes.end(), {0, 0});
  }
  // The length already includes the 8 zero bytes that the next line appends. For {"Alpha"} the
  // header takes 16 bytes and the name 12, which makes 28, so byte 8 becomes 36 and the list is
  // then padded to 36 bytes.
  bytes[8] = static_cast<std::uint8_t>(bytes.size() + 8);
  bytes.resize(bytes.size() + 8, 0);
  std::string hex;
  for (const std::uint8_t b : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", b);
    hex += pair;
  }
  return hex;
}

class ProfileKitTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = testing::TestOutputDir("toolkit"); }

  // Returns the directory that Kit takes as its board. The variables live on there between program
  // runs, which is why a list after an import shows the new profile.
  fs::path Board(const std::string& name, const std::string& toml) {
    testing::WriteBoardDir(dir / name, toml);
    return dir / name;
  }
  // The arguments are appended as they stand, so callers put their own quotes around file paths.
  ProgramRun Kit(const fs::path& board, const std::string& args) {
    return testing::RunProgram("trevlo-kit", "--board '" + board.string() + "' " + args, dir);
  }
  std::vector<std::uint8_t> Bytes(const fs::path& file) {
    const std::string text = testing::ReadWholeFile(file);
    return {text.begin(), text.end()};
  }

  fs::path dir;
};

TEST_F(ProfileKitTest, AProfileMovesToABoardOfTheSameModelOnly) {
  const fs::path source =
      Board("source", MakerBoard("MODEL X1", 0, kTime, SlotLayoutWithProfile()));
  ProgramRun run = Kit(source, "profiles list");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "layout version 0x0002 (numbered slots)\n"
            "slot 0  \"Gaming\"\n"
            "slot 1  (empty)\n"
            "slot 2  (empty)\n");

  run = Kit(source, "profiles export 0 '" + (dir / "gaming.rec").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::uint8_t> record = Bytes(dir / "gaming.rec");
  // The record has its full size although the profile holds just five bytes of setup data. The
  // checks below pin its layout: model at 0, firmware version at 0x20, layout version at 0x38,
  // setup data length at 0x3A and name at 0x40.
  ASSERT_EQ(record.size(), 2128u);
  EXPECT_EQ(std::string(record.begin(), record.begin() + 8), "MODEL X1");
  EXPECT_EQ(std::string(record.begin() + 0x20, record.begin() + 0x25), "L1.00");
  EXPECT_EQ(record[0x38], 2);
  EXPECT_EQ(record[0x3A], 5);
  // The explicit length 7 brings the terminating zero into the comparison; without it the literal
  // would end at "g".
  EXPECT_EQ(std::string(record.begin() + 0x40, record.begin() + 0x47), std::string("Gaming\0", 7));

  // Same model and firmware, its own profile in slot 0: the record goes into slot 1.
  const std::string other = VariableEntry("PEL_USER_DEF_VER", kVersionGuid, "02") +
                            VariableEntry("PEL_USER_DEF_NAME00", kSlotGuid, "51000000");
  const fs::path twin = Board("twin", MakerBoard("MODEL X1", 0, kTime, other));
  run = Kit(twin, "profiles import 1 '" + (dir / "gaming.rec").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "profile \"Gaming\" (5 bytes of setup data) imported into slot 1\n");
  // Slot 0 is listed as "Q" although it was given a name variable and no data variable: the
  // listing goes by the name.
  run = Kit(twin, "profiles list");
  EXPECT_EQ(run.out,
            "layout version 0x0002 (numbered slots)\n"
            "slot 0  \"Q\"\n"
            "slot 1  \"Gaming\"\n"
            "slot 2  (empty)\n");
  // Exported again it is the same record, byte for byte.
  run = Kit(twin, "profiles export 1 '" + (dir / "again.rec").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  // Slot 0 of one board and slot 1 of another give the same bytes, so a record must not carry its
  // slot number or anything else particular to one board.
  EXPECT_EQ(Bytes(dir / "again.rec"), record);

  // Another model refuses it and keeps its slots as they were.
  const fs::path stranger = Board("stranger", MakerBoard("MODEL Y2", 0, kTime, other));
  run = Kit(stranger, "profiles import 1 '" + (dir / "gaming.rec").string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the record is for the board model \"MODEL X1\", this board is "
                         "\"MODEL Y2\""),
            std::string::npos)
      << run.err;
  // The refusal has to come before the first write: slot 1 is still empty and slot 0 still holds
  // its own name.
  EXPECT_EQ(Kit(stranger, "profiles list").out,
            "layout version 0x0002 (numbered slots)\n"
            "slot 0  \"Q\"\n"
            "slot 1  (empty)\n"
            "slot 2  (empty)\n");
}

TEST_F(ProfileKitTest, ImportRefusesWhatItCannotTrust) {
  const fs::path source =
      Board("source", MakerBoard("MODEL X1", 0, kTime, SlotLayoutWithProfile()));
  ASSERT_EQ(Kit(source, "profiles export 0 '" + (dir / "gaming.rec").string() + "'").status, 0);
  std::vector<std::uint8_t> record = Bytes(dir / "gaming.rec");

  // Creates the file and returns its quoted path for the command line. The stream is a temporary
  // that closes at the end of its statement, so the file is complete before the program runs.
  const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return "'" + (dir / name).string() + "'";
  };
  std::vector<std::uint8_t> damaged = record;
  ASSERT_GT(damaged.size(), 0x60u);
  // The setup data fills 0x50 to 0x54, so this bit lies in the unused rest of the record. The
  // checksum has to cover that part too for the change to be noticed.
  damaged[0x60] ^= 0x01;
  std::vector<std::uint8_t> shortened(record.begin(), record.end() - 1);

  // The second argument of MakerBoard sets the firmware version: 0 gives L1.00, as at the source,
  // and 1 gives L1.01.
  const fs::path newer = Board(
      "newer",
      MakerBoard("MODEL X1", 1, kTime, VariableEntry("PEL_USER_DEF_VER", kVersionGuid, "02")));
  struct Case {
    std::string args;
    std::string reason;
  };
  // The damaged record also comes from the other firmware version, yet the checksum must be named
  // as the reason. In the last case the record's version would be refused as well, but slot 3 lies
  // past the last slot, 2, and the message must point to the SLOT argument.
  const Case cases[] = {
      {"profiles import 0 " + write("damaged.rec", damaged), "checksum is wrong"},
      {"profiles import 0 " + write("short.rec", shortened), "not a profile record (2127 bytes"},
      {"profiles import 0 " + write("gaming.rec", record),
       "the record comes from firmware version L1.00, this board runs L1.01"},
      {"profiles import 3 " + write("gaming.rec", record), "SLOT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun run = Kit(newer, c.args);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
  // One look after the loop serves all four refusals, since the cases share this board and any
  // stored profile would still show in slot 0.
  EXPECT_NE(Kit(newer, "profiles list").out.find("slot 0  (empty)"), std::string::npos);

  // The firmware version is the user's to overrule.
  const ProgramRun run =
      Kit(newer, "profiles import 0 --any-version " + write("gaming.rec", record));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(Kit(newer, "profiles list").out.find("slot 0  \"Gaming\""), std::string::npos);
}

TEST_F(ProfileKitTest, ANameListBoardTakesTheProfileInPlaceOfAnEntry) {
  const fs::path source =
      Board("source", MakerBoard("MODEL X1", 0, kTime, SlotLayoutWithProfile()));
  ASSERT_EQ(Kit(source, "profiles export 0 '" + (dir / "gaming.rec").string() + "'").status, 0);

  // In this layout the setup data is kept in a variable that bears the profile's name. Just
  // "Gamma", the entry to be replaced, has one here; the other two are listed by their names
  // alone.
  const std::string list =
      VariableEntry("EzUserSetupNVSync", kVersionGuid, NameListHex({"Alpha", "Beta", "Gamma"})) +
      VariableEntry("Gamma", kVersionGuid, "AA");
  const fs::path target = Board("target", MakerBoard("MODEL X1", 0, kTime, list));
  ProgramRun run = Kit(target, "profiles import 2 '" + (dir / "gaming.rec").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "profile \"Gaming\" (5 bytes of setup data) imported into slot 2\n");
  run = Kit(target, "profiles list");
  EXPECT_EQ(run.out,
            "layout version 0x0000 (name list)\n"
            "slot 0  \"Alpha\"\n"
            "slot 1  \"Beta\"\n"
            "slot 2  \"Gaming\"\n");
  run = Kit(target, "profiles export 2 '" + (dir / "again.rec").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::uint8_t> again = Bytes(dir / "again.rec");
  // Setup data starts at 0x50, behind the 16-byte name field at 0x40. The records are not compared
  // whole because byte 0x38 carries the layout version, which is 2 at the source and 0 here.
  EXPECT_EQ(std::vector<std::uint8_t>(again.begin() + 0x50, again.begin() + 0x55),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

// Slots the list does not reach yet: the firmware finds no variable to remove there, and the
// profile then stands in the list at the slot it was imported into.
TEST_F(ProfileKitTest, ANameListBoardTakesTheProfileBeyondItsList) {
  const fs::path source =
      Board("source", MakerBoard("MODEL X1", 0, kTime, SlotLayoutWithProfile()));
  ASSERT_EQ(Kit(source, "profiles export 0 '" + (dir / "gaming.rec").string() + "'").status, 0);

  // The first case creates a list from nothing. The second imports two places past a list of one,
  // so the list has to grow by an entry with an empty name at slot 1 for "Gaming" to stand at slot
  // 2.
  const struct {
    const char* what;
    std::string variables;
    int slot;
    std::string listed;
  } cases[] = {
      {"no list", "", 0,
       "slot 0  \"Gaming\"\n"
       "slot 1  (empty)\n"
       "slot 2  (empty)\n"},
      {"a list of one", VariableEntry("EzUserSetupNVSync", kVersionGuid, NameListHex({"Alpha"})), 2,
       "slot 0  \"Alpha\"\n"
       "slot 1  (empty)\n"
       "slot 2  \"Gaming\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The slot number in the directory name gives each case a board of its own, so the second does
    // not find the profile stored by the first.
    const fs::path target =
        Board("target" + std::to_string(c.slot), MakerBoard("MODEL X1", 0, kTime, c.variables));
    ProgramRun run = Kit(target, "profiles import " + std::to_string(c.slot) + " '" +
                                     (dir / "gaming.rec").string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "profile \"Gaming\" (5 bytes of setup data) imported into slot " +
                           std::to_string(c.slot) + "\n");
    EXPECT_EQ(Kit(target, "profiles list").out, "layout version 0x0000 (name list)\n" + c.listed);
    run = Kit(target, "profiles export " + std::to_string(c.slot) + " '" +
                          (dir / "again.rec").string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::uint8_t> again = Bytes(dir / "again.rec");
    EXPECT_EQ(std::vector<std::uint8_t>(again.begin() + 0x50, again.begin() + 0x55),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    // An entry between, with the empty name, holds no profile.
    run = Kit(target, "profiles export 1 '" + (dir / "none.rec").string() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("slot 1 holds no profile"), std::string::npos) << run.err;
  }
}

// "Empty" is what a slot without a profile answers for its name: a record of that name would
// be stored and then listed as no profile.
TEST_F(ProfileKitTest, ImportRefusesTheEmptySlotsPlaceholderAsAName) {
  const fs::path source =
      Board("source", MakerBoard("MODEL X1", 0, kTime, SlotLayoutWithProfile()));
  ASSERT_EQ(Kit(source, "profiles export 0 '" + (dir / "gaming.rec").string() + "'").status, 0);
  std::vector<std::uint8_t> record = Bytes(dir / "gaming.rec");
  // The length 6 includes the terminating zero. Written over "Gaming" it replaces all six letters,
  // and the old terminator behind them stays, so nothing of the former name is left.
  const std::string name("Empty\0", 6);
  std::copy(name.begin(), name.end(), record.begin() + 0x40);
  // The checksum byte is cleared before summing so that its old value does not count. The new
  // value brings the sum of all bytes to a multiple of 256: a sum ending in 0x34 gives 0xCC, and
  // one ending in 0x00 gives 0x100, which the cast turns into 0. Without this the import would
  // fail on the checksum and never show how it treats the name.
  record[0x39] = 0;
  unsigned sum = 0;
  for (const std::uint8_t b : record)
    sum += b;
  record[0x39] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  std::ofstream(dir / "empty.rec", std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()),
             static_cast<std::streamsize>(record.size()));

  // Both layouts are tried because each has its own store, and the placeholder has to be refused
  // whichever one the board uses.
  const std::pair<const char*, std::string> layouts[] = {
      {"slots", VariableEntry("PEL_USER_DEF_VER", kVersionGuid, "02")},
      {"list", VariableEntry("EzUserSetupNVSync", kVersionGuid, NameListHex({"Alpha"}))},
  };
  for (const auto& [what, layout] : layouts) {
    SCOPED_TRACE(what);
    const fs::path target = Board(what, MakerBoard("MODEL X1", 0, kTime, layout));
    // The listing taken beforehand is the measure for the one after the refusal: on the slot board
    // it shows empty slots, on the list board "Alpha", which the import would have replaced.
    const std::string before = Kit(target, "profiles list").out;
    const ProgramRun run = Kit(target, "profiles import 0 '" + (dir / "empty.rec").string() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("\"Empty\""), std::string::npos) << run.err;
    EXPECT_EQ(Kit(target, "profiles list").out, before);
  }
}

// The record carries the layout version the listing shows (its low byte), whether the version
// variable holds it in one byte or two.
TEST_F(ProfileKitTest, ARecordCarriesTheLayoutVersionTheListShows) {
  // The two-byte form is stored low byte first, so "0200" is 0x0002, the same version as the
  // single byte "02".
  for (const char* version : {"02", "0200"}) {
    SCOPED_TRACE(version);
    const fs::path board = Board(
        std::string("v") + version,
        MakerBoard(
            "MODEL X1", 0, kTime,
            VariableEntry("PEL_USER_DEF_VER", kVersionGuid, version) +
                VariableEntry("PEL_USER_DEF_NAME00", kSlotGuid, "470061006D0069006E0067000000") +
                VariableEntry("PEL_USER_DEF00", kSlotGuid, "0102030405")));
    // Searching backwards from position 0 can match at the very start alone, so a result of 0
    // means that the output begins with this line.
    EXPECT_EQ(Kit(board, "profiles list").out.rfind("layout version 0x0002 (numbered slots)\n", 0),
              0u);
    ASSERT_EQ(Kit(board, "profiles export 0 '" + (dir / "gaming.rec").string() + "'").status, 0);
    EXPECT_EQ(Bytes(dir / "gaming.rec")[0x38], 2);
  }
}

TEST_F(ProfileKitTest, ExportRefusesAnEmptySlot) {
  const fs::path source =
      Board("source", MakerBoard("MODEL X1", 0, kTime, SlotLayoutWithProfile()));
  const ProgramRun run = Kit(source, "profiles export 2 '" + (dir / "none.rec").string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("slot 2 holds no profile"), std::string::npos) << run.err;
  // A refused export must leave no file behind, not even an empty one that could later be taken
  // for a record.
  EXPECT_FALSE(fs::exists(dir / "none.rec"));
}

}  // namespace
}  // namespace trevlo::toolkit::profiles
