// The trevlo-kit firmware commands (identity, idrec, acpi, var), run as a user runs them on
// a board directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "firmware/platform_identity.h"
#include "firmware_tables.h"
#include "formats/identity_record.h"
#include "support/host_bridge_boards.h"
#include "support/program_run.h"
#include "support/traced_board.h"

namespace trevlo::firmware {
namespace {

namespace fs = std::filesystem;

// The image covers 0xE0000 to 0xFFFFF, and the addresses below are physical ones inside it. Each
// table must end before the next begins; the FADT, at 116 bytes, is the largest and fits its 0x100
// gap.
constexpr std::uint32_t kAreaBase = 0xE0000;
constexpr std::uint32_t kRsdpAt = 0xF0000;
constexpr std::uint32_t kRsdtAt = 0xF2000;
constexpr std::uint32_t kFadtAt = 0xF2100;
constexpr std::uint32_t kFacsAt = 0xF2200;
constexpr std::uint32_t kDsdtAt = 0xF2300;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Turns the physical address into an offset, so 0xF2000 is written at 0x12000. The address must
// not be below the base, and the bytes must end within the area, since the copy does not grow it.
void Put(std::vector<std::uint8_t>& area, std::uint32_t address,
         const std::vector<std::uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), area.begin() + (address - kAreaBase));
}

using KitRun = test_support::ProgramRun;

// A board directory whose firmware area (a raw image) holds an identity record and the ACPI
// tables; with `tables` off it holds neither.
class KitFirmwareCommandsTest : public ::testing::Test {
 protected:
  void MakeBoard(bool tables) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The directory carries the running test's name, so tests do not overwrite each other's
    // boards. Deleting it first means a second call within one test starts afresh, and files saved
    // by earlier commands are gone.
    dir = fs::path(TREVLO_BINARY_DIR) / "test-output" / "firmware" / info->name();
    fs::remove_all(dir);
    fs::create_directories(dir / "board" / "C");
    // 0x20000 bytes of 0xFF. Without tables the image stays like this, so a search of the area
    // finds neither signature.
    std::vector<std::uint8_t> area(0x20000, 0xFF);
    if (tables) {
      formats::IdentityRecord record;
      record.SetSignature();
      record.SetModelName("  BOARD Z9.");
      record.PhaseCode = 'R';
      record.MajorVersion = 1;
      record.MinorVersion = 2;
      record.Year = 2020;
      record.Month = 12;
      record.Day = 31;
      record.MinMajorVersion = 1;
      record.MinMinorVersion = 1;
      // Has to come after the last field is set and before encoding, because the sum depends on
      // them.
      record.FixCheckSum();
      const auto bytes = record.Encode();
      Put(area, 0xF1000, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      Put(area, kRsdpAt, test::Rsdp(kRsdtAt));
      Put(area, kRsdtAt, test::Rsdt({kFadtAt}));
      Put(area, kFadtAt, test::Fadt(kFacsAt, kDsdtAt, 0xB2));
      Put(area, kFacsAt, test::Facs());
      // A Name object _S5_ holding a package. The length byte 8 counts itself, the element count 4
      // and the elements: two byte constants 7 at two bytes each and two zeros at one byte each.
      // With the 36-byte header the DSDT has 50 bytes.
      const std::vector<std::uint8_t> aml = {0x08, '_',  'S',  '5',  '_',  0x12, 0x08,
                                             0x04, 0x0A, 0x07, 0x0A, 0x07, 0x00, 0x00};
      Put(area, kDsdtAt, test::Table("DSDT", aml));
    }
    WriteFile(dir / "board" / "firmware.bin", area);
    // The image address must equal kAreaBase, or the tables would not be where their pointers say.
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // command runs.
    std::ofstream(dir / "board" / "board.toml")
        << "[[memory.image]]\naddress = 0xE0000\nfile = \"firmware.bin\"\n"
        << test_support::MakersBoardFunction();
  }

  // Runs trevlo-kit on the test's board with `args` after the global options.
  KitRun Kit(const std::string& args) {
    // The path is in single quotes so that spaces in it do not split the argument. Each call is a
    // run of its own, so a later call sees only what an earlier one left in the directory.
    return test_support::RunProgram("trevlo-kit",
                                    "--board '" + (dir / "board").string() + "' " + args, dir);
  }

  fs::path dir;
};

TEST_F(KitFirmwareCommandsTest, IdentityShowsTheTextsThenTheDump) {
  MakeBoard(true);
  const KitRun run = Kit("identity");
  EXPECT_EQ(run.status, 0) << run.err;
  // The raw model has lost its leading spaces but keeps the final dot, which the model line drops.
  // Minor version 2 is shown as "02".
  EXPECT_TRUE(
      run.out.starts_with("board: yes\n"
                          "record: yes\n"
                          "model: BOARD Z9\n"
                          "raw model: BOARD Z9.\n"
                          "version: R1.02\n"
                          "date: 2020/12/31\n"
                          "minimum: 1.01\n"
                          "Signature = $CN1368$\n"))
      << run.out;
  EXPECT_NE(run.out.find("\nReserved = 0x00 0x00 0x00 0x00 0x00 0x00\nCheckSum = 0x"),
            std::string::npos);
  // Seven text lines, from "board" to "minimum", and fourteen lines of record dump. The checksum's
  // value is left out of the comparison above, as it follows from the other fields.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 7 + 14);

  MakeBoard(false);
  const KitRun bare = Kit("identity");
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out, "board: yes\nrecord: no\n");
}

TEST_F(KitFirmwareCommandsTest, AcpiCommandsShowTheTables) {
  MakeBoard(true);
  KitRun run = Kit("acpi list");
  EXPECT_EQ(run.status, 0) << run.err;
  // Sizes are hexadecimal. The RSDP shows 0x14, the 20 bytes of a revision 0 structure, although
  // 36 bytes were placed. The RSDT's 0x28 is its header plus one 4-byte entry, 0x74 is the FADT's
  // 116 and 0x32 the DSDT's 50.
  EXPECT_EQ(run.out,
            "RSD  - Address: 000F0000, Size:00000014\n"
            "RSDT - Address: 000F2000, Size:00000028\n"
            "FACP - Address: 000F2100, Size:00000074\n"
            "FACS - Address: 000F2200, Size:00000040\n"
            "DSDT - Address: 000F2300, Size:00000032\n");

  run = Kit("acpi dump RSDT");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("52 53 44 54 28 00 00 00 01 ")) << run.out;
  // The last row begins at byte 32 with the creator revision 1, followed by the RSDT's only entry,
  // 0x000F2100, low byte first.
  EXPECT_TRUE(run.out.ends_with("\n01 00 00 00 00 21 0F 00\n")) << run.out;

  run = Kit("acpi dump FACP -o '" + (dir / "facp.bin").string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  // With -o the table goes to the file as raw bytes and nothing is printed.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(dir / "facp.bin").size(), 116u);

  EXPECT_EQ(Kit("acpi smi-port").out, "0x00B2\n");
  EXPECT_EQ(Kit("acpi sleep 5").out, "0x07 0x07\n");

  run = Kit("acpi dump SSDT");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "trevlo-kit: no table with the signature 'SSDT'\n");
  // The DSDT defines only _S5_, so state 3 has no package to show.
  EXPECT_EQ(Kit("acpi sleep 3").status, 1);
}

TEST_F(KitFirmwareCommandsTest, WithoutTablesTheVariablesCannotBeReached) {
  MakeBoard(false);
  // A missing port is an answer here and is printed as "none", whereas the variable commands below
  // need the port and fail without it.
  EXPECT_EQ(Kit("acpi smi-port").out, "none\n");
  KitRun run = Kit("acpi list");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no RSDP"), std::string::npos);

  run = Kit("var get Name '{BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no SMI command port"), std::string::npos) << run.err;
  run = Kit("var set Name '{BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}' 7 --hex '01 02'");
  EXPECT_EQ(run.status, 1);
  // This board has no SMI port either, yet the message is about the GUID, so the GUID is checked
  // before the port is needed.
  run = Kit("var delete Name not-a-guid");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("bad GUID"), std::string::npos);
}

TEST_F(KitFirmwareCommandsTest, VarCommandsStoreReadAndDeleteThroughTheFirmware) {
  // A board whose own firmware builds the ACPI tables and answers on the SMI port.
  MakeBoard(false);
  std::ofstream(dir / "board" / "board.toml", std::ios::app) << "[acpi]\n";
  const std::string variable = "Setting '{EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}'";
  KitRun run = Kit("var set " + variable + " 7 --hex '0A 0b 0C'");
  ASSERT_EQ(run.status, 0) << run.err;
  run = Kit("var get " + variable);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0A 0B 0C\n");
  run = Kit("var get " + variable + " -o '" + (dir / "value.bin").string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "value.bin"), "\x0A\x0B\x0C");
  EXPECT_EQ(Kit("var get " + variable + " --size 2").status, 1) << "too small a buffer";

  EXPECT_EQ(Kit("var delete " + variable).status, 0);
  run = Kit("var get " + variable);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read variable 'Setting'"), std::string::npos) << run.err;
  // An empty value is refused as every program refuses one (tests/apps/empty_values_test).
  EXPECT_NE(Kit("var set " + variable + " 7 --hex ''").status, 0) << "an empty value";
}

// Attributes without either access bit make a write a deletion: set refuses them, stored or
// not, and leaves the variable as it was.
TEST_F(KitFirmwareCommandsTest, VarSetRefusesAttributesThatWouldDelete) {
  MakeBoard(false);
  std::ofstream(dir / "board" / "board.toml", std::ios::app) << "[acpi]\n";
  const std::string stored = "Setting '{EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}'";
  const std::string missing = "Absent '{EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}'";
  ASSERT_EQ(Kit("var set " + stored + " 7 --hex '0A 0B'").status, 0);
  // None of these has bit 0x2 or 0x4 set: 0x41, for example, is 0x40 plus 0x1. The 7 used to store
  // the variable has both.
  for (const char* attributes : {"0", "1", "0x40", "0x41"}) {
    for (const std::string& variable : {stored, missing}) {
      SCOPED_TRACE(std::string(attributes) + " " + variable);
      const KitRun run = Kit("var set " + variable + " " + attributes + " --hex 'FF EE'");
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("neither boot-service (0x2) nor runtime access (0x4)"),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("'var delete'"), std::string::npos) << run.err;
    }
  }
  // After the eight refused writes the old value is still there, and the absent variable was not
  // created.
  EXPECT_EQ(Kit("var get " + stored).out, "0A 0B\n");
  EXPECT_EQ(Kit("var get " + missing).status, 1);
}

TEST_F(KitFirmwareCommandsTest, IdrecParsesASourceAndDumpsTheSavedRecord) {
  MakeBoard(false);
  const fs::path source = dir / "record.c";
  // One field per line in record order, mixing strings, characters, decimal and hexadecimal
  // numbers. 0x07E4 is 2020, which the dump shows in both forms.
  std::ofstream(source) << "\"$CN1368$\",\n1,\n64,\n\"SRC BOARD\",\n'T',\n3,\n4,\n'0',\n"
                           "0x07E4,\n6,\n7,\n\"ABCDE\",\n{0},\n0x55\n";
  const fs::path record = dir / "record.bin";
  KitRun run = Kit("idrec parse '" + source.string() + "' -o '" + record.string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(record).size(), 64u);
  const std::string dump = run.out;
  EXPECT_NE(dump.find("Model Name = SRC BOARD\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Year = 0x07E4 (2020)\n"), std::string::npos);

  run = Kit("idrec dump '" + record.string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  // Dumping the saved file must give the same text as parsing did, which shows that the 64 bytes
  // hold every field the dump prints.
  EXPECT_EQ(run.out, dump);

  const fs::path missing = dir / "missing.c";
  run = Kit("idrec parse '" + missing.string() + "'");
  EXPECT_EQ(run.status, 1);
  // A failed parse must not leave an empty file at the path it tried to read.
  EXPECT_FALSE(fs::exists(missing));
  // The source text is longer than 64 bytes, so it is rejected by its size.
  run = Kit("idrec dump '" + source.string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("an identity record has 64"), std::string::npos) << run.err;
}

// A record's model name that holds terminal controls (a title change, a colour) is dumped as
// specified into a file or a pipe, but never reaches a terminal raw: there each control
// character is written \xHH, as every program shows outside text on a terminal.
TEST_F(KitFirmwareCommandsTest, OutsideTextReachesATerminalEscaped) {
  MakeBoard(false);
  formats::IdentityRecord forged;
  forged.SetSignature();
  forged.SetModelName("\x1b]0;owned\x07\x1b[31mRED");
  forged.FixCheckSum();
  const auto bytes = forged.Encode();
  const fs::path record = dir / "forged.bin";
  WriteFile(record, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));

  const KitRun piped = Kit("idrec dump '" + record.string() + "'");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("Model Name = \x1b]0;owned\x07\x1b[31mRED\n"), std::string::npos)
      << piped.out;

  // script(1) gives the command a terminal for its standard output.
  const std::string command =
      test_support::BuiltProgram("trevlo-kit").string() + " idrec dump '" + record.string() + "'";
  const KitRun shown =
      test_support::RunProgram("/usr/bin/script", "-qec \"" + command + "\" /dev/null", dir);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Model Name = \\x1B]0;owned\\x07\\x1B[31mRED"), std::string::npos)
      << shown.out;
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find('\x07'), std::string::npos) << shown.out;
}

}  // namespace
}  // namespace trevlo::firmware
