// The board check and the running firmware's identity record, on virtual boards.
#include "firmware/platform_identity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "firmware_tables.h"
#include "support/host_bridge_boards.h"
#include "support/package_bytes.h"
#include "support/traced_board.h"

namespace trevlo::firmware {
namespace {

using formats::IdentityRecord;
using test_support::LinesStartingWith;
using test_support::MakersBoardFunction;
using test_support::TracedBoard;

// Puts identity records into the memory of virtual boards, constructs a PlatformIdentity and
// compares its fields with what the record should give. SampleRecord supplies a valid record; a
// test that alters it either renews the sum with FixCheckSum or leaves it wrong to get a bad
// record. Board contents must be in place first, because the identity is worked out during
// construction. The last two tests turn to the PCI scan that decides whether memory is searched.
IdentityRecord SampleRecord() {
  IdentityRecord r = test_support::IdentityRecordFor("MODEL X1", 2, 5);
  r.Revison = '0';
  r.Year = 2013;
  r.Month = 1;
  r.Day = 9;
  r.MinMajorVersion = 1;
  r.MinMinorVersion = 7;
  r.FixCheckSum();
  return r;
}

void PlaceRecord(TracedBoard& board, std::uint32_t address, const IdentityRecord& record) {
  board.Place(address, record.Encode());
}

// The decoy lies at the lower address, so the search meets it before the good record at 0xF4010
// and has to go on after a failed checksum rather than stop at the first signature.
TEST(PlatformIdentity, SkipsAnOccurrenceWithABadChecksumAndTakesTheNextValidOne) {
  TracedBoard board(MakersBoardFunction());
  IdentityRecord bad = SampleRecord();
  bad.SetModelName("DECOY");  // the checksum no longer fits
  PlaceRecord(board, 0xE8000, bad);
  IdentityRecord good = SampleRecord();
  PlaceRecord(board, 0xF4010, good);
  hw::HardwareAccess hardware(board.platform());

  PlatformIdentity identity(hardware);
  EXPECT_TRUE(identity.boardMatches);
  ASSERT_TRUE(identity.recordFound);
  EXPECT_EQ(identity.record, good);
  EXPECT_EQ(identity.modelName.View(), "MODEL X1");
  // Phase letter, major version, a dot and the minor version padded to two digits: 2 and 5 give
  // L2.05. Revison '0' adds no suffix.
  EXPECT_EQ(identity.versionText.View(), "L2.05");
  EXPECT_EQ(identity.dateText.View(), "2013/01/09");
  EXPECT_EQ(identity.minMajorVersion, 1);
  EXPECT_EQ(identity.minMinorVersion, 7);
}

TEST(PlatformIdentity, FindsARecordThatBeginsJustAboveOneMebibyte) {
  // The search's last window runs to 0x100208; a record there may reach past 1 MiB.
  TracedBoard board(MakersBoardFunction());
  // The eight signature characters end at 0x100200 + 8 = 0x100208, so they still fit the last
  // window, while the rest of the record lies behind it.
  PlaceRecord(board, 0x100200, SampleRecord());
  hw::HardwareAccess hardware(board.platform());
  PlatformIdentity identity(hardware);
  EXPECT_TRUE(identity.recordFound);
}

TEST(PlatformIdentity, WithoutAValidRecordKeepsTheLastOccurrenceTriedAndEmptyTexts) {
  TracedBoard board(MakersBoardFunction());
  IdentityRecord bad = SampleRecord();
  bad.CheckSum ^= 1;
  PlaceRecord(board, 0xE0000, bad);
  PlaceRecord(board, 0x100209, SampleRecord());  // beyond the last candidate
  hw::HardwareAccess hardware(board.platform());
  PlatformIdentity identity(hardware);
  EXPECT_TRUE(identity.boardMatches);
  EXPECT_FALSE(identity.recordFound);
  EXPECT_EQ(identity.record, bad);
  // Length() is 512 although the text is empty: it does not count characters here, so emptiness
  // has to be asked of IsEmpty().
  EXPECT_EQ(identity.versionText.Length(), 512);
  EXPECT_TRUE(identity.versionText.IsEmpty());
  EXPECT_EQ(identity.minMajorVersion, 0);
}

TEST(PlatformIdentity, VersionAndDateTexts) {
  struct Case {
    char revison;
    std::uint8_t minor;
    const char* version;
  };
  const Case cases[] = {
      {'0', 5, "L2.05"},
      {'\0', 5, "L2.05"},
      {'A', 5, "L2.05A"},
      {'0', 123, "L2.123"},  // two digits are a minimum width
  };
  for (const Case& c : cases) {
    TracedBoard board(MakersBoardFunction());
    IdentityRecord record = SampleRecord();
    record.Revison = c.revison;
    record.MinorVersion = c.minor;
    // A changed field without a new sum would make the search reject the record.
    record.FixCheckSum();
    PlaceRecord(board, 0xF0000, record);
    hw::HardwareAccess hardware(board.platform());
    PlatformIdentity identity(hardware);
    ASSERT_TRUE(identity.recordFound) << c.version;
    EXPECT_EQ(identity.versionText.View(), c.version);
    EXPECT_EQ(identity.versionText.Length(), 512) << "a formatted text";
    EXPECT_EQ(identity.dateText.View(), "2013/01/09");
  }
}

TEST(PlatformIdentity, ModelNameTexts) {
  struct Case {
    std::string_view field;  // the 32 bytes' text; the rest is NUL
    const char* raw;
    const char* model;
  };
  // Raw names lose blanks and tabs at both ends. The model name then loses its trailing dots, with
  // no second trim: "MODEL X1 ." becomes "MODEL X1 " with the blank kept, and "...." becomes
  // empty.
  const Case cases[] = {
      {"  MODEL X1..", "MODEL X1..", "MODEL X1"},
      {"\tMODEL X1 . \t", "MODEL X1 .", "MODEL X1 "},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},  // 32 characters, no NUL
      {"....", "....", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    TracedBoard board(MakersBoardFunction());
    IdentityRecord record = SampleRecord();
    ASSERT_TRUE(record.SetModelName(c.field));
    record.FixCheckSum();
    PlaceRecord(board, 0xF0000, record);
    hw::HardwareAccess hardware(board.platform());
    PlatformIdentity identity(hardware);
    ASSERT_TRUE(identity.recordFound) << c.raw;
    EXPECT_EQ(identity.rawModelName.View(), c.raw);
    EXPECT_EQ(identity.rawModelName.Length(), static_cast<std::int16_t>(std::strlen(c.raw)));
    EXPECT_EQ(identity.modelName.View(), c.model);
  }
}

// A board whose only function with the maker's subsystem vendor is 00:05.3.
std::string FunctionThreeBoard(bool multiFunction) {
  // snprintf cuts what does not fit in 512 bytes including the NUL, so a longer template needs a
  // larger array or the second function's lines are lost.
  char toml[512];
  std::snprintf(toml, sizeof toml,
                "[[pci.function]]\nbdf = \"00:05.0\"\nvendor = 0x8086\ndevice = 0x2918\n"
                "header_type = 0x%02X\nsubsystem_vendor = 0x1234\n"
                "[[pci.function]]\nbdf = \"00:05.3\"\nvendor = 0x8086\ndevice = 0x2930\n"
                "subsystem_vendor = 0x%04X\n",
                multiFunction ? 0x80 : 0x00, PlatformIdentity::BoardVendorId);
  return toml;
}

TEST(PlatformIdentity, FunctionThreeCountsOnlyOnAMultiFunctionDevice) {
  // Bit 7 of function 0's header type marks a multi-function device: with 0x80 the scan goes on to
  // function 3 and finds the vendor, with 0x00 it must not count that function although the board
  // describes it.
  for (const bool multiFunction : {true, false}) {
    TracedBoard board(FunctionThreeBoard(multiFunction));
    hw::HardwareAccess hardware(board.platform());
    PlatformIdentity identity(hardware);
    EXPECT_EQ(identity.boardMatches, multiFunction);
  }
}

TEST(PlatformIdentity, AForeignBoardIsNeverSearchedForARecord) {
  TracedBoard board(
      "[[pci.function]]\nbdf = \"00:00.0\"\nvendor = 0x8086\ndevice = 0x1237\n"
      "subsystem_vendor = 0x1234\n");
  // The record is valid and lies where other tests find one, so failure to find it comes from the
  // board check.
  PlaceRecord(board, 0xF0000, SampleRecord());
  hw::HardwareAccess hardware(board.platform());
  board.StartTrace();
  PlatformIdentity identity(hardware);
  const std::vector<std::string> trace = board.TakeTrace();
  EXPECT_FALSE(identity.boardMatches);
  EXPECT_FALSE(identity.recordFound);
  EXPECT_TRUE(LinesStartingWith(trace, "mem ").empty());
  // The whole bus range was scanned: one dword read of register 0 per bus and device.
  EXPECT_EQ(LinesStartingWith(trace, "io r 32 0x0CFC").size(), 256u * 32u);
  EXPECT_TRUE(identity.modelName.IsEmpty());
  EXPECT_EQ(identity.modelName.Length(), 512);
}

}  // namespace
}  // namespace trevlo::firmware
