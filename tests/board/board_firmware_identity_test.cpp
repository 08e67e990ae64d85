// The running identity record as the board file places it, found by the system's platform
// identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "board/description/board_toml.h"
#include "firmware_fixture.h"

namespace trevlo::board {
namespace {

using testing::Fact;
using testing::FirmwareBoardToml;
using testing::MakeBoard;
using testing::SystemOn;

// Gives 0x and eight upper-case digits, the form of the info facts compared below: 0xE0000 becomes
// 0x000E0000. Ten characters and the zero fit the buffer for every value.
std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

TEST(BoardFirmwareIdentity, TheRecordFromFieldsIsFoundAtItsAddress) {
  auto board = MakeBoard(FirmwareBoardToml(R"(
      address = 0xE8010
      model = "  MODEL X1.."
      phase = "T"
      major = 2
      minor = 123
      revision = "A"
      year = 2013
      month = 1
      day = 9
      tag = "ABCDE"
      min_major = 1
      min_minor = 10
  )"));
  SystemOn system(*board);
  const auto identity = system.Identity();
  ASSERT_TRUE(identity.recordFound);
  // The raw name has lost its leading blanks but keeps the trailing dots; the next text has lost
  // the dots as well.
  EXPECT_EQ(identity.rawModelName.View(), "MODEL X1..");
  EXPECT_EQ(identity.modelName.View(), "MODEL X1");
  EXPECT_EQ(identity.versionText.View(), "T2.123A");
  EXPECT_EQ(identity.dateText.View(), "2013/01/09");
  EXPECT_EQ(identity.minMajorVersion, 1);
  EXPECT_EQ(identity.minMinorVersion, 10);
  EXPECT_EQ(std::string(identity.record.Tag.data(), 5), "ABCDE");
  EXPECT_EQ(board->memory().Read8(0xE8010), '$');

  // info shows the same texts.
  EXPECT_EQ(Fact(*board, "identity record"), "0x000E8010");
  EXPECT_EQ(Fact(*board, "model"), "MODEL X1");  // as the platform identity renders it
  EXPECT_EQ(Fact(*board, "version"), "T2.123A");
  EXPECT_EQ(Fact(*board, "date"), "2013/01/09");
}

TEST(BoardFirmwareIdentity, TheRecordCanComeFromItsSourceText) {
  testing::TempDir dir;
  // The unlabelled values go on in record order: major 3, minor 0x10+2, evaluated to 18, and
  // revision '0', which adds no character to the version text. The date follows.
  testing::WriteText(dir.path() / "record.txt",
                     "; the board's identity\nBiosId: ; $CN1368$\n1, ; Version\n64, ; Size\n"
                     "\" SOURCE BOARD \", ; ModelName\n'R', ; PhaseCode\n3,\n0x10+2,\n'0',\n"
                     "2024,\n12,\n31,\n\"SRC\",\n0,0,0,0,0,0\n0\n");
  // The folder is the base from which the relative name record.txt is resolved. The minimum
  // version keys may stand beside a source, unlike the model key.
  auto board = MakeBoard(
      FirmwareBoardToml("source = \"record.txt\"\nmin_major = 3\nmin_minor = 1\n"), dir.path());
  SystemOn system(*board);
  const auto identity = system.Identity();
  ASSERT_TRUE(identity.recordFound);  // the source's CheckSum line (0) is made right
  EXPECT_EQ(identity.modelName.View(), "SOURCE BOARD");
  EXPECT_EQ(identity.versionText.View(), "R3.18");
  EXPECT_EQ(identity.dateText.View(), "2024/12/31");
  EXPECT_EQ(identity.minMajorVersion, 3);
  EXPECT_EQ(identity.minMinorVersion, 1);
  // Without an address key the record lies at 0xF0000.
  EXPECT_EQ(board->memory().Read8(0xF0000), '$');
}

TEST(BoardFirmwareIdentity, FirmwareAndSystemFindTheSameRecordWhereverTheSearchReaches) {
  // Records brought by a memory image, in the firmware area or reaching past 1 MiB (the
  // system's search examines candidates up to 0x100208): the firmware's running record is
  // always the one the system finds. A broken record in front is passed over by both.
  struct Case {
    std::uint32_t broken;  // 0: none
    std::uint32_t valid;
  };
  // The second record crosses 1 MiB, ending at 0x100038. In the third case the broken one ends
  // exactly at 1 MiB and the valid one is the last candidate. The fourth valid address is odd, so
  // a search in even steps would miss it.
  const Case cases[] = {{0, 0xE0000}, {0, 0xFFFF8}, {0xFFFC0, 0x100208}, {0xE0010, 0xFFFC1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex32(c.valid));
    testing::TempDir dir;
    formats::IdentityRecord record;
    record.SetSignature();
    record.SetModelName("STRADDLE BOARD.");
    record.PhaseCode = 'L';
    record.MajorVersion = 1;
    // Must follow the fields the sum covers and precede Encode, or the valid copy would not be
    // found either.
    record.FixCheckSum();
    const auto bytes = record.Encode();
    const std::uint32_t from = c.broken ? c.broken : c.valid;
    // The image runs from the first record to the end of the valid one, so its last 64 bytes land
    // at c.valid: from 0xFFFC0 to 0x100208 + 64 is 648 bytes. Without a broken record it is just
    // 64 bytes.
    std::vector<std::uint8_t> image(c.valid + 64 - from, 0);
    ASSERT_GE(image.size(), 64u);
    std::copy(bytes.begin(), bytes.end(), image.end() - 64);
    if (c.broken) {
      std::copy(bytes.begin(), bytes.end(), image.begin());
      // Puts the byte sum off by one and leaves the signature and name intact, so the checksum
      // alone rules this copy out.
      image[63] = static_cast<std::uint8_t>(image[63] + 1);
    }
    testing::WriteText(dir.path() / "image.bin",
                       std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    auto board =
        MakeBoard(FirmwareBoardToml("", "[[memory.image]]\naddress = " + std::to_string(from) +
                                            "\nfile = \"image.bin\"\n"),
                  dir.path());
    SystemOn system(*board);
    const auto identity = system.Identity();
    ASSERT_TRUE(identity.recordFound);
    EXPECT_EQ(identity.modelName.View(), "STRADDLE BOARD");
    // Both copies carry the same name; the address tells which one was taken.
    EXPECT_EQ(Fact(*board, "identity record"), Hex32(c.valid));
    EXPECT_EQ(Fact(*board, "model"), "STRADDLE BOARD");
  }
}

TEST(BoardFirmwareIdentity, ABrokenChecksumIsPlacedButNotFound) {
  auto board = MakeBoard(FirmwareBoardToml("model = \"MODEL X1\"\nchecksum = \"broken\"\n"));
  SystemOn system(*board);
  EXPECT_FALSE(system.Identity().recordFound);
  std::uint8_t sum = 0;
  // The 64 bytes of a valid record add up to 0 modulo 256; a broken one leaves 1, which also shows
  // that the record was really placed.
  for (std::uint32_t i = 0; i < 64; ++i)
    sum = static_cast<std::uint8_t>(sum + board->memory().Read8(0xF0000 + i));
  EXPECT_EQ(sum, 1);
  EXPECT_EQ(Fact(*board, "version"), "<none>");
  EXPECT_NE(Fact(*board, "identity record").find("none"), std::string::npos);
}

TEST(BoardFirmwareIdentity, BadIdentityKeysNameTheKey) {
  const struct {
    const char* keys;
    const char* error;
  } cases[] = {
      {"model = \"X\"\naddress = 0xDFFFF\n", "identity.address must place"},
      {"model = \"X\"\naddress = 0xFFFC1\n", "identity.address must place"},
      {"model = \"123456789012345678901234567890123\"\n", "identity.model must be printable"},
      {"phase = \"L\"\n", "identity.model is missing"},
      {"model = \"X\"\nphase = \"LL\"\n", "identity.phase must be one printable character"},
      {"model = \"X\"\nmajor = 256\n", "identity.major must be an integer from 0 to 0xFF"},
      {"model = \"X\"\ntag = \"TOOLONG\"\n", "identity.tag must be printable"},
      {"source = \"r.txt\"\nmodel = \"X\"\n", "identity.model cannot be given beside"},
      {"model = \"X\"\nchecksum = \"wrong\"\n", "identity.checksum must be \"valid\" or"},
      {"model = \"X\"\nversion = 1\n", "unknown key 'identity.version'"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(description::ParseBoardDescription(std::string("[identity]\n") + c.keys, error))
        << c.keys;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.keys << " gave: " << error;
  }
  const auto built =
      instance::VirtualBoard::FromToml("[identity]\nsource = \"missing.txt\"\n", ".");
  EXPECT_FALSE(built);
  const std::string& error = built.error();
  EXPECT_NE(error.find("identity.source"), std::string::npos) << error;
}

}  // namespace
}  // namespace trevlo::board
