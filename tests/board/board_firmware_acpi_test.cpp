// The ACPI tables the board's firmware builds, as the system's table locator finds them.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "firmware/acpi_tables.h"
#include "firmware_fixture.h"
#include "formats/little_endian.h"

namespace trevlo::board {
namespace {

using firmware::AcpiTables;
using firmware::SleepPackage;
using firmware::VariableService;
using testing::FirmwareBoardToml;
using testing::MakeBoard;
using testing::SystemOn;

// Builds boards from board-file text and reads the ACPI tables their firmware lays into memory,
// through the locator AcpiTables and by direct memory reads. A case usually runs MakeBoard,
// SystemOn and AcpiTables in that order, since the locator searches the hardware that SystemOn
// sets up on the board. Walk turns the locator's list into Listed records, Signatures reduces them
// to names for comparing, and Sum works out a checksum from memory without the locator's help.
// Other cases cover sleep packages, SSDTs, broken checksums, tables loaded from memory images and
// board files that must be refused.
struct Listed {
  std::string signature;
  std::uint32_t address;
  std::uint32_t length;
};

// Asks for entries 0, 1, 2 and so on until GetEntry says there is none. The signature is read from
// memory at the address given, so a wrong address shows as a wrong name. Four characters are
// taken, which cuts the RSDP's longer "RSD PTR " to "RSD ".
std::vector<Listed> Walk(AcpiTables& tables, platform::PhysicalMemory& memory) {
  std::vector<Listed> listed;
  std::uint32_t address = 0, length = 0;
  for (std::int16_t i = 0; tables.GetEntry(i, address, length); ++i) {
    std::string signature;
    for (std::uint32_t k = 0; k < 4; ++k)
      signature.push_back(static_cast<char>(memory.Read8(address + k)));
    listed.push_back({signature, address, length});
  }
  return listed;
}

// Keeps order and duplicates, so an expected list can tell two SSDTs from one.
std::vector<std::string> Signatures(const std::vector<Listed>& listed) {
  std::vector<std::string> names;
  for (const Listed& l : listed)
    names.push_back(l.signature);
  return names;
}

// The sum wraps at 8 bits, and a table whose checksum is right adds up to 0: bytes 0xFF and 0x01,
// for example, give 0x100, kept as 0.
std::uint8_t Sum(platform::PhysicalMemory& memory, std::uint32_t address, std::uint32_t length) {
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < length; ++i)
    sum = static_cast<std::uint8_t>(sum + memory.Read8(address + i));
  return sum;
}

TEST(BoardFirmwareAcpi, RevisionsAndAddressesAsTheBoardFileGivesThem) {
  // The revision decides the sizes: without one the RSDP has 20 bytes and the FADT 116, with
  // revision 2 they have 36 and 244. The first row gives no keys and so pins the default address,
  // 0xF6000.
  const struct {
    const char* keys;
    std::uint32_t rsdp;
    std::uint32_t rsdpLength;
    std::uint32_t fadtLength;
  } cases[] = {
      {"", 0xF6000, 20, 116},
      {"rsdp_address = 0xFFFE0\n", 0xFFFE0, 20, 116},
      {"rsdp_address = 0xE0000\nrsdp_revision = 2\n", 0xE0000, 36, 244},
  };
  for (const auto& c : cases) {
    auto board = MakeBoard(FirmwareBoardToml("", std::string("[acpi]\n") + c.keys));
    SystemOn system(*board);
    AcpiTables tables(system.hardware);
    // Fatal, because the checks below index into the list and an empty one would be read past its
    // end.
    ASSERT_TRUE(tables.RsdpFound) << c.keys;
    const auto listed = Walk(tables, board->memory());
    EXPECT_EQ(Signatures(listed),
              (std::vector<std::string>{"RSD ", "RSDT", "FACP", "FACS", "DSDT"}))
        << c.keys;
    EXPECT_EQ(listed[0].address, c.rsdp);
    EXPECT_EQ(listed[0].length, c.rsdpLength);
    EXPECT_EQ(listed[2].length, c.fadtLength);
    // ACPI wants the FACS on a 64-byte boundary; index 3 is its place in the order checked above.
    EXPECT_EQ(listed[3].address % 64, 0u);  // the FACS
    // Starts at 1 because the RSDP lies in low memory. For 32 MiB the right side is 512 - 1 =
    // 0x1FF, so the tables must start between 0x1FF0000 and 0x1FFFFFF, the last 64 KiB.
    for (std::size_t i = 1; i < listed.size(); ++i)
      EXPECT_EQ(listed[i].address >> 16, (32u << 20) / 0x10000 - 1) << "just below the top of RAM";
    EXPECT_EQ(VariableService::ReadSmiCommandPort(system.hardware), 0xB2);
  }
}

TEST(BoardFirmwareAcpi, ARevision2RsdpAlsoGivesAnXsdtAndTheFadtsWideFields) {
  auto board = MakeBoard(FirmwareBoardToml("", "[acpi]\nrsdp_revision = 2\n"));
  SystemOn system(*board);
  platform::PhysicalMemory& memory = board->memory();
  const std::uint32_t rsdp = 0xF6000;
  EXPECT_EQ(Sum(memory, rsdp, 36), 0);  // the extended checksum
  const std::uint32_t xsdt = memory.Read32(rsdp + 24);
  // The XSDT's address is 64 bits wide at offset 24. Its upper half must be 0, or the 32-bit reads
  // from `xsdt` below would look in the wrong place.
  ASSERT_EQ(memory.Read32(rsdp + 28), 0u);
  EXPECT_EQ(memory.Read32(xsdt), 0x54445358u);  // "XSDT"
  // Entries follow the 36-byte table header, so this is the low half of the first one, the FADT.
  const std::uint32_t fadt = memory.Read32(xsdt + 36);
  EXPECT_EQ(fadt, memory.Read32(memory.Read32(rsdp + 16) + 36));   // as the RSDT lists it
  EXPECT_EQ(memory.Read32(fadt + 140), memory.Read32(fadt + 40));  // X_DSDT = DSDT
  EXPECT_EQ(Sum(memory, fadt, 244), 0);
}

// 0x1000010 is 16 bytes past 16 MiB, so rounding to a larger boundary would show. The RSDT is the
// table that lands on the address itself.
TEST(BoardFirmwareAcpi, TheTablesGoWhereTheBoardFileSays) {
  auto board = MakeBoard(FirmwareBoardToml("", "[acpi]\ntables_address = 0x1000010\n"));
  SystemOn system(*board);
  AcpiTables tables(system.hardware);
  std::uint32_t address = 0, length = 0;
  ASSERT_TRUE(tables.FindEntry("RSDT", address, length));
  EXPECT_EQ(address, 0x1000010u);
}

TEST(BoardFirmwareAcpi, TheDsdtCarriesTheSleepPackages) {
  auto board = MakeBoard(
      FirmwareBoardToml("", "[acpi]\nsleep_states = { S3 = [5, 5, 0, 0], S5 = [7, 1, 0] }\n"));
  SystemOn system(*board);
  AcpiTables tables(system.hardware);
  SleepPackage s3, s5, s4;
  ASSERT_TRUE(tables.FindSleepPackage('3', s3));
  ASSERT_TRUE(tables.FindSleepPackage('5', s5));
  // S4 is not in the board file, so there must be no package for it, not one of zeros.
  EXPECT_FALSE(tables.FindSleepPackage('4', s4));
  // The first two elements, whether written as byte constants or as One.
  EXPECT_EQ(s3.status, SleepPackage::Status::kDecoded);
  EXPECT_EQ(s3.values, (std::array<std::uint64_t, 2>{5, 5}));
  EXPECT_EQ(s5.status, SleepPackage::Status::kDecoded);
  EXPECT_EQ(s5.values, (std::array<std::uint64_t, 2>{7, 1}));

  // Name (_S3_, Package (4) {5, 5, Zero, Zero}) as a compiler writes it.
  const auto dsdt = tables.FindTable("DSDT");
  ASSERT_TRUE(dsdt);
  // The length byte 0x08 counts itself, the element count, two constants of two bytes (0x0A 0x05)
  // and two single zero bytes: 1 + 1 + 4 + 2 = 8.
  const std::vector<std::uint8_t> s3Aml = {0x08, '_',  'S',  '3',  '_',  0x12, 0x08,
                                           0x04, 0x0A, 0x05, 0x0A, 0x05, 0x00, 0x00};
  // Offset 36 is the first byte after the table header: the S3 package opens the DSDT's body,
  // ahead of S5.
  EXPECT_TRUE(std::equal(s3Aml.begin(), s3Aml.end(), dsdt->begin() + 36));
}

TEST(BoardFirmwareAcpi, SsdtsLieBehindTheDsdtAndTheListedOnesAreInTheRsdt) {
  testing::TempDir dir;
  // The body just has to be recognisable: the checks below use its size, 6 bytes, and its first
  // byte, 0x10.
  testing::WriteText(dir.path() / "cpu.aml", std::string("\x10\x05\x5C\x5F\x50\x52", 6));
  auto board = MakeBoard(FirmwareBoardToml("", R"([acpi]
[[acpi.ssdt]]
oem_table_id = "CPUPM"
file = "cpu.aml"
[[acpi.ssdt]]
in_rsdt = false
[[acpi.ssdt]]
creator_id = "INTL"
)"),
                         dir.path());
  SystemOn system(*board);
  AcpiTables tables(system.hardware);
  auto listed = Walk(tables, board->memory());
  // What the RSDT lists comes first, then the FACS and DSDT, which the locator reaches through the
  // FADT. The two SSDTs are the first and the third of the board file.
  EXPECT_EQ(Signatures(listed),
            (std::vector<std::string>{"RSD ", "RSDT", "FACP", "SSDT", "SSDT", "FACS", "DSDT"}));
  EXPECT_EQ(listed[3].length, 36u + 6u);
  EXPECT_EQ(board->memory().Read8(listed[3].address + 36), 0x10);

  // The scan behind the DSDT finds every SSDT of the DSDT's creator, listed or not.
  const auto dsdt = tables.FindTable("DSDT");
  ASSERT_TRUE(dsdt);
  std::array<std::uint8_t, 36> header{};
  std::copy_n(dsdt->begin(), 36, header.begin());
  // The scan is given the DSDT's header alone, whose creator decides which SSDTs count.
  tables.ScanSsdts(header);
  listed = Walk(tables, board->memory());
  // Seven entries from before plus two found by the scan: the first SSDT again and the unlisted
  // second. The third has the creator "INTL" and is not added a second time.
  ASSERT_EQ(listed.size(), 9u);
  EXPECT_EQ(listed[7].address, listed[3].address);
  EXPECT_NE(listed[8].address, listed[4].address);  // the one the RSDT leaves out
  for (std::size_t i = 3; i < listed.size(); ++i) {
    if (listed[i].signature == "SSDT") {
      EXPECT_EQ(Sum(board->memory(), listed[i].address, listed[i].length), 0);
    }
  }
}

TEST(BoardFirmwareAcpi, ChecksumsAreRightUnlessTheBoardFileBreaksThem) {
  auto board = MakeBoard(FirmwareBoardToml(
      "", "[acpi]\nrsdp_revision = 2\nbroken_checksums = [\"FACP\", \"SSDT\"]\n[[acpi.ssdt]]\n"));
  SystemOn system(*board);
  AcpiTables tables(system.hardware);
  ASSERT_TRUE(tables.RsdpFound);
  std::uint32_t address = 0, length = 0;
  for (const char* signature : {"RSDT", "FACP", "DSDT", "SSDT"}) {
    // Tables with a broken checksum are still listed, so a lookup by signature finds the FACP and
    // the SSDT here.
    ASSERT_TRUE(tables.FindEntry(signature, address, length)) << signature;
    const bool broken =
        std::string_view(signature) == "FACP" || std::string_view(signature) == "SSDT";
    // A broken checksum is off by one, which makes the sum exactly 1.
    EXPECT_EQ(Sum(board->memory(), address, length), broken ? 1 : 0) << signature;
  }
  // The XSDT is reached through the RSDP at offset 24, and offset 4 of a table holds its length.
  // Breaking the FACP and SSDT must leave the sum of the table that points at them right.
  const std::uint32_t xsdt = board->memory().Read32(0xF6000 + 24);
  EXPECT_EQ(Sum(board->memory(), xsdt, board->memory().Read32(xsdt + 4)), 0);

  // A broken RSDP leaves the system without tables, and so without an SMI port.
  auto broken = MakeBoard(FirmwareBoardToml("", "[acpi]\nbroken_checksums = [\"RSDP\"]\n"));
  SystemOn brokenSystem(*broken);
  EXPECT_FALSE(AcpiTables(brokenSystem.hardware).RsdpFound);
  EXPECT_EQ(VariableService::ReadSmiCommandPort(brokenSystem.hardware), std::nullopt);
}

TEST(BoardFirmwareAcpi, TablesFromMemoryImagesServeWhenTheFirmwareBuildsNone) {
  // A dump of a real board's tables: the RSDP in the F segment, the rest in high RAM.
  auto board = MakeBoard(FirmwareBoardToml("", "[acpi]\ngenerate = true\n"));
  const std::vector<std::uint8_t> rsdp = [&] {
    std::vector<std::uint8_t> bytes(20);
    for (std::uint32_t i = 0; i < 20; ++i)
      bytes[i] = static_cast<std::uint8_t>(board->machine().memory.Read(0xF6000 + i, 8));
    return bytes;
  }();
  const std::uint32_t rsdt = formats::LoadLe32(rsdp, 16);
  // Copies 512 bytes upward from the RSDT. This works as long as the RSDT is the lowest table and
  // the others end within that range; the walk at the end would miss them otherwise.
  std::vector<std::uint8_t> high(0x200);
  for (std::uint32_t i = 0; i < high.size(); ++i)
    high[i] = static_cast<std::uint8_t>(board->machine().memory.Read(rsdt + i, 8));
  testing::TempDir dir;
  const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    testing::WriteText(dir.path() / name, std::string(bytes.begin(), bytes.end()));
  };
  write("fseg.bin", rsdp);
  write("tables.bin", high);
  char images[256];
  // The RSDP may move, here from 0xF6000 to 0xFA000, because the system searches for it. The other
  // tables must return to the address they came from, since they point at one another by absolute
  // address.
  std::snprintf(images, sizeof images,
                "[[memory.image]]\naddress = 0xFA000\nfile = \"fseg.bin\"\n"
                "[[memory.image]]\naddress = 0x%X\nfile = \"tables.bin\"\n",
                rsdt);
  auto fromImages = MakeBoard(FirmwareBoardToml("", std::string("[acpi]\ngenerate = false\n") +
                                                        "smi_command_port = 0xB2\n" + images),
                              dir.path());
  SystemOn system(*fromImages);
  AcpiTables tables(system.hardware);
  ASSERT_TRUE(tables.RsdpFound);
  EXPECT_EQ(Signatures(Walk(tables, fromImages->memory())),
            (std::vector<std::string>{"RSD ", "RSDT", "FACP", "FACS", "DSDT"}));
  EXPECT_EQ(testing::Fact(*fromImages, "acpi"), "from the memory images");
  EXPECT_EQ(testing::Fact(*fromImages, "smm handler"), "port 0xB2");
}

// The address rows follow from the RSDP's size: 20 bytes at 0xFFFF0 and 36 bytes at 0xFFFE0 would
// both end at 0x100004, past 1 MiB, while 20 bytes at 0xFFFE0 fit and are accepted in the first
// test.
TEST(BoardFirmwareAcpi, BadAcpiKeysAreRefusedWithTheirName) {
  const struct {
    const char* toml;
    const char* error;
  } cases[] = {
      {"[acpi]\nrsdp_address = 0xF6008\n", "acpi.rsdp_address must be a multiple of 16"},
      {"[acpi]\nrsdp_address = 0xD0000\n", "acpi.rsdp_address must be"},
      {"[acpi]\nrsdp_address = 0xFFFF0\n", "acpi.rsdp_address must be"},
      {"[acpi]\nrsdp_address = 0xFFFE0\nrsdp_revision = 2\n", "acpi.rsdp_address must be"},
      {"[acpi]\nrsdp_revision = 1\n", "acpi.rsdp_revision must be 0"},
      {"[acpi]\nsleep_states = { S6 = [1] }\n", "unknown key 'acpi.sleep_states.S6'"},
      {"[acpi]\nbroken_checksums = [\"FACS\"]\n", "acpi.broken_checksums must list"},
      {"[acpi]\ngenerate = false\nrsdp_address = 0xF6000\n", "acpi.generate is false"},
      {"[acpi]\ntables_address = 0x20000\n", "overlap the program's low memory"},
      {"[acpi]\ntables_address = 0x1FFFF00\n", "run past the end of RAM"},
      {"[acpi]\nsmi_command_port = 0x70\n", "the SMI command port 0x0070 is a port of another"},
      {"[acpi]\nrsdp_address = 0xF0020\n[identity]\nmodel = \"X\"\naddress = 0xF0010\n",
       "acpi.rsdp_address 0xF0020 overlaps the identity record at 0xF0010"},
      {"[memory]\nram_mib = 1\n[acpi]\n", "find no room in RAM above 1 MiB"},
  };
  for (const auto& c : cases) {
    // A row that brings its own [memory] table must not get a second one, which TOML forbids; the
    // others get 32 MiB, on which the end-of-RAM row depends.
    const std::string toml = std::string_view(c.toml).starts_with("[memory]")
                                 ? c.toml
                                 : std::string("[memory]\nram_mib = 32\n") + c.toml;
    const auto built = instance::VirtualBoard::FromToml(toml, ".");
    EXPECT_FALSE(built) << c.toml;
    const std::string& error = built.error();
    EXPECT_NE(error.find(c.error), std::string::npos) << c.toml << " gave: " << error;
  }
}

}  // namespace
}  // namespace trevlo::board
