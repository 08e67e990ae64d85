// The ACPI table locator: the RSDP search, the walk, lookups and copies, and the walk's
// bounds on damaged memory.
#include "firmware/acpi_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "firmware/variable_service.h"
#include "firmware_tables.h"
#include "formats/little_endian.h"
#include "support/forwarding_platform.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/traced_board.h"

namespace trevlo::firmware {
namespace {

using test::Facs;
using test::Fadt;
using test::Rsdp;
using test::Rsdt;
using test::Table;
using test_support::TracedBoard;

// 0xFA000 lies on a 16-byte boundary in the legacy area, where the search looks. The tables lie
// far enough apart not to overlap: the FADT's 116 bytes (0x74) fit in the 0x100 before the FACS,
// and 0x1F00600 stays free for the tests that add an XSDT.
constexpr std::uint32_t kRsdpAt = 0xFA000;
constexpr std::uint32_t kRsdtAt = 0x1F00000;
constexpr std::uint32_t kFadtAt = 0x1F00100;
constexpr std::uint32_t kFacsAt = 0x1F00200;
constexpr std::uint32_t kSsdtAt = 0x1F00400;
constexpr std::uint32_t kApicAt = 0x1F00800;
constexpr std::uint32_t kDsdtAt = 0x1F01000;

// Name(_S5_, Package(4) {5, 5, 0, 0}) in AML.
const std::vector<std::uint8_t> kSleepS5 = {0x08, '_',  'S',  '5',  '_',  0x12, 0x08,
                                            0x04, 0x0A, 0x05, 0x0A, 0x05, 0x00, 0x00};

// The body of a table behind its 36-byte header, so Payload(100) makes a table of 136 bytes.
std::vector<std::uint8_t> Payload(std::size_t size, std::uint8_t fill = 0) {
  return std::vector<std::uint8_t>(size, fill);
}

// One listed table as GetEntry gives it; the length is the one the table claims, which need not be
// true in the tests of damaged memory.
struct Entry {
  std::uint32_t address;
  std::uint32_t length;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// gtest prints both lists with this when they differ; hexadecimal makes the addresses comparable
// with the constants above.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << std::hex << "{0x" << e.address << ", 0x" << e.length << "}";
}

// Reads the list by index from 0 until GetEntry returns false, so the result keeps the walk's
// order and its duplicates.
std::vector<Entry> Entries(const AcpiTables& tables) {
  std::vector<Entry> entries;
  Entry e{};
  for (std::int16_t i = 0; tables.GetEntry(i, e.address, e.length); ++i) {
    entries.push_back(e);
  }
  return entries;
}

// An RSDP, and an RSDT that lists a FADT, a zero entry, an SSDT and an APIC; the FADT names
// a FACS and a DSDT that holds a sleep package.
class AcpiTablesTest : public ::testing::Test {
 protected:
  // Must run before an AcpiTables is made, since the constructor does the search and the walk; the
  // order of the Place calls among themselves does not matter.
  void LaySaneTables() {
    board.Place(kRsdpAt, Rsdp(kRsdtAt));
    // The zero takes up four bytes of the RSDT, which is therefore 36 + 4 * 4 = 52 bytes long, but
    // it must not show up in the list.
    board.Place(kRsdtAt, Rsdt({kFadtAt, 0, kSsdtAt, kApicAt}));
    board.Place(kFadtAt, Fadt(kFacsAt, kDsdtAt, 0xB2));
    board.Place(kFacsAt, Facs());
    board.Place(kSsdtAt, Table("SSDT", Payload(100)));
    board.Place(kApicAt, Table("APIC", Payload(50)));
    // The filler differs from every byte of the sleep package, so the name occurs once. The
    // package's first byte lands at payload offset 200, which is DSDT offset 236.
    std::vector<std::uint8_t> aml = Payload(300, 0xA3);
    std::copy(kSleepS5.begin(), kSleepS5.end(), aml.begin() + 200);
    board.Place(kDsdtAt, Table("DSDT", aml));
  }

  // Declared before `hardware`, which is initialised from this board's platform and must not
  // outlive it.
  TracedBoard board;
  hw::HardwareAccess hardware{board.platform()};
};

// The FACS and DSDT come last although the FADT that names them is the RSDT's first entry: the
// walk finishes the RSDT before it follows the FADT. The lengths are the 36-byte header and the
// payload, such as 36 + 100 = 136 for the SSDT; the FACS has no such header.
TEST_F(AcpiTablesTest, ListsTheTablesInWalkOrderWithTheirLengths) {
  LaySaneTables();
  AcpiTables tables(hardware);
  ASSERT_TRUE(tables.RsdpFound);
  EXPECT_EQ(Entries(tables), (std::vector<Entry>{{kRsdpAt, 20},
                                                 {kRsdtAt, 36 + 16},
                                                 {kFadtAt, 116},
                                                 {kSsdtAt, 136},
                                                 {kApicAt, 86},
                                                 {kFacsAt, 64},
                                                 {kDsdtAt, 336}}));
  EXPECT_EQ(tables.DsdtAddress, kDsdtAt);
}

// Nothing is placed on the board. The address and length start as 1 and 2 to show that a failed
// FindEntry leaves the caller's variables as they were.
TEST_F(AcpiTablesTest, WithoutAnRsdpThereAreNoTables) {
  AcpiTables tables(hardware);
  EXPECT_FALSE(tables.RsdpFound);
  EXPECT_EQ(tables.Count(), 0);
  std::uint32_t address = 1;
  std::uint32_t length = 2;
  EXPECT_FALSE(tables.FindEntry("RSD ", address, length));
  EXPECT_EQ(address, 1u);
  EXPECT_EQ(length, 2u);
  EXPECT_FALSE(tables.FindTable("FACP"));
}

// The first and last positions are tried, then two that miss a 16-byte boundary by 8 and by 4. At
// 0xFFFF0 the 20-byte RSDP runs on to 0x100003, so it is the start that must lie in the area, not
// the end.
TEST(AcpiRsdpSearch, ExaminesSixteenBytePositionsUpTo0xFFFF0) {
  struct Case {
    std::uint32_t address;
    bool found;
  };
  const Case cases[] = {{0xE0000, true}, {0xFFFF0, true}, {0xE0008, false}, {0xF0004, false}};
  for (const Case& c : cases) {
    // A new board for each case, because an RSDP placed for an earlier one would still be found.
    TracedBoard board;
    board.Place(c.address, Rsdp(kRsdtAt));
    hw::HardwareAccess hardware(board.platform());
    AcpiTables tables(hardware);
    EXPECT_EQ(tables.RsdpFound, c.found) << std::hex << c.address;
    if (c.found) {
      EXPECT_EQ(Entries(tables).front(), (Entry{c.address, 20}));
    }
  }
}

// The two copies name different RSDTs, so the second entry shows which copy the walk really
// followed. Nothing is placed at either RSDT address; the root is listed all the same.
TEST(AcpiRsdpSearch, TakesTheLowerOfTwoCopiesUnlessItsChecksumFails) {
  for (const bool lowerValid : {true, false}) {
    TracedBoard board;
    std::vector<std::uint8_t> lower = Rsdp(0x1000000);
    if (!lowerValid) {
      // Byte 8 is the checksum itself: the signature in bytes 0 to 7 stays intact, so the copy can
      // be turned down for its sum alone.
      lower[8] ^= 0xFF;
    }
    board.Place(0xE4000, lower);
    board.Place(0xF8000, Rsdp(0x2000000));
    hw::HardwareAccess hardware(board.platform());
    AcpiTables tables(hardware);
    ASSERT_TRUE(tables.RsdpFound);
    const std::vector<Entry> entries = Entries(tables);
    EXPECT_EQ(entries[0].address, lowerValid ? 0xE4000u : 0xF8000u);
    EXPECT_EQ(entries[1].address, lowerValid ? 0x1000000u : 0x2000000u);
  }
}

// Both RSDPs are built with 36 in the Length field. Revision 0 has no such field, so 20 must be
// reported whatever the bytes behind it hold; revision 2 is taken at its word.
TEST(AcpiRsdpSearch, TheRevisionDecidesTheRsdpLength) {
  for (const std::uint8_t revision : {std::uint8_t{0}, std::uint8_t{2}}) {
    TracedBoard board;
    board.Place(kRsdpAt, Rsdp(kRsdtAt, revision, 36));
    hw::HardwareAccess hardware(board.platform());
    AcpiTables tables(hardware);
    EXPECT_EQ(Entries(tables).front().length, revision == 0 ? 20u : 36u);
  }
}

// A platform whose firmware tells where its RSDP lies, as a UEFI machine's configuration
// table does.
class TellingPlatform final : public test_support::ForwardingPlatform {
 public:
  // Everything but the RSDP's address goes on to `inner`, so reads still reach the test's board.
  TellingPlatform(platform::Platform& inner, std::optional<std::uint64_t> rsdp)
      : ForwardingPlatform(inner), rsdp_(rsdp) {}
  // No value means that the firmware tells of no RSDP; an address is handed on as it is, even one
  // that no 32-bit access can reach.
  std::optional<std::uint64_t> FirmwareRsdpAddress() override { return rsdp_; }

 private:
  std::optional<std::uint64_t> rsdp_;
};

// An ACPI 2.0 RSDP naming an XSDT; `rsdt` may be 0.
std::vector<std::uint8_t> Rsdp2(std::uint32_t rsdt, std::uint64_t xsdt) {
  // Revision 2 and a length of 36 make room for the XSDT's address, which the next line stores
  // once the checksum is already made.
  std::vector<std::uint8_t> rsdp = Rsdp(rsdt, 2, 36);
  formats::StoreLe64(rsdp, formats::AcpiRsdp::kXsdtAddress, xsdt);
  return rsdp;  // the 20-byte checksum does not cover the XSDT address
}

// Where the legacy area holds no RSDP, the one the platform's firmware tells of is taken when
// it passes the same checks; the legacy area's own comes first.
TEST(AcpiRsdpFromTheFirmware, IsTakenOnlyWhereTheLegacyAreaHoldsNone) {
  constexpr std::uint32_t kToldAt = 0x1F80014;  // EFI tables need no 16-byte alignment
  std::vector<std::uint8_t> damaged = Rsdp(kRsdtAt);
  damaged[8] ^= 0xFF;
  // The row above 4 GiB has kToldAt as its low 32 bits, where a good RSDP lies, so an address cut
  // to 32 bits would wrongly find it. In the row after it, 0xFFFFFFF0 + 20 = 0x100000004 runs past
  // the top.
  const struct {
    const char* what;
    std::optional<std::uint64_t> told;
    std::vector<std::uint8_t> atTold;
    bool inLegacyArea;
    std::optional<std::uint32_t> found;  // the RSDP entry's address
  } cases[] = {
      {"told, none in the legacy area", kToldAt, Rsdp(kRsdtAt), false, kToldAt},
      {"told, one in the legacy area", kToldAt, Rsdp(kRsdtAt), true, kRsdpAt},
      {"told, checksum wrong", kToldAt, damaged, false, std::nullopt},
      {"told, no signature there", kToldAt, Payload(36, 0x20), false, std::nullopt},
      {"told above 4 GiB", 0x100000000ull + kToldAt, Rsdp(kRsdtAt), false, std::nullopt},
      {"told, ending past 4 GiB", 0xFFFFFFF0ull, Rsdp(kRsdtAt), false, std::nullopt},
      {"not told", std::nullopt, Rsdp(kRsdtAt), false, std::nullopt},
  };
  for (const auto& c : cases) {
    TracedBoard board;
    // Placed at kToldAt in every row, whatever address is told: "not told" thus has a good RSDP in
    // memory that must stay unfound, as nothing points to it.
    board.Place(kToldAt, c.atTold);
    if (c.inLegacyArea)
      board.Place(kRsdpAt, Rsdp(kRsdtAt));
    board.Place(kRsdtAt, Rsdt({kFadtAt}));
    board.Place(kFadtAt, Fadt(kFacsAt, kDsdtAt, 0xB2));
    TellingPlatform telling(board.platform(), c.told);
    hw::HardwareAccess hardware(telling);
    AcpiTables tables(hardware);
    EXPECT_EQ(tables.RsdpFound, c.found.has_value()) << c.what;
    if (!c.found)
      continue;
    EXPECT_EQ(Entries(tables).front().address, *c.found) << c.what;
    // Where both exist the legacy area's copy wins, so the source depends on that column alone.
    EXPECT_EQ(tables.rsdpSource, c.inLegacyArea ? AcpiTables::RsdpSource::kLegacyArea
                                                : AcpiTables::RsdpSource::kFirmwareTable)
        << c.what;
    // This call gets the hardware and not `tables`, so it has to reach the FADT by itself; 0xB2 is
    // the port laid in that FADT.
    EXPECT_EQ(VariableService::ReadSmiCommandPort(hardware), 0xB2) << c.what;
  }
}

// The XSDT is walked only as the root of an RSDP without an RSDT; its entries above 4 GiB
// cannot be reached and are passed over.
TEST(AcpiRsdpFromTheFirmware, TheXsdtOnlyWhenThereIsNoRsdt) {
  constexpr std::uint32_t kXsdtAt = 0x1F00600;
  // Four 8-byte entries: the FADT, one above 4 GiB, a zero left at offset 16, and the SSDT. The
  // second has the SSDT's address as its low half, so cutting it to 32 bits would list the SSDT
  // twice.
  std::vector<std::uint8_t> entries(8 * 4, 0);
  formats::StoreLe64(entries, 0, kFadtAt);
  formats::StoreLe64(entries, 8, 0x100000000ull + kSsdtAt);
  formats::StoreLe64(entries, 24, kSsdtAt);
  // Without an RSDT the XSDT (36 + 32 = 68 bytes) is the root, and its FADT leads on to the FACS
  // and DSDT. With one, neither the XSDT nor anything it names is listed; the APIC is there
  // because the RSDT lists it.
  const struct {
    const char* what;
    std::uint32_t rsdt;
    std::vector<Entry> listed;
  } cases[] = {
      {"no RSDT",
       0,
       {{kRsdpAt, 36}, {kXsdtAt, 68}, {kFadtAt, 116}, {kSsdtAt, 40}, {kFacsAt, 64}, {kDsdtAt, 36}}},
      {"an RSDT as well", kRsdtAt, {{kRsdpAt, 36}, {kRsdtAt, 40}, {kApicAt, 40}}},
  };
  for (const auto& c : cases) {
    TracedBoard board;
    board.Place(kRsdpAt, Rsdp2(c.rsdt, kXsdtAt));
    board.Place(kRsdtAt, Rsdt({kApicAt}));
    board.Place(kApicAt, Table("APIC", Payload(4)));
    board.Place(kXsdtAt, Table("XSDT", entries));
    board.Place(kFadtAt, Fadt(kFacsAt, kDsdtAt, 0xB2));
    board.Place(kFacsAt, Facs());
    board.Place(kDsdtAt, Table("DSDT", {}));
    board.Place(kSsdtAt, Table("SSDT", Payload(4)));
    hw::HardwareAccess hardware(board.platform());
    AcpiTables tables(hardware);
    EXPECT_EQ(Entries(tables), c.listed) << c.what;
  }
}

// An XSDT that an RSDT lists is a table like any other: listed, never expanded.
TEST_F(AcpiTablesTest, AnXsdtTheRsdtListsIsNotWalked) {
  // The XSDT names an APIC table that really is in memory, so expanding it would add a fourth
  // entry. Its own length is 36 + 8 = 44.
  constexpr std::uint32_t kXsdtAt = 0x1F00600;
  std::vector<std::uint8_t> entries(8, 0);
  formats::StoreLe64(entries, 0, kApicAt);
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt({kXsdtAt}));
  board.Place(kXsdtAt, Table("XSDT", entries));
  board.Place(kApicAt, Table("APIC", Payload(4)));
  AcpiTables tables(hardware);
  EXPECT_EQ(Entries(tables), (std::vector<Entry>{{kRsdpAt, 20}, {kRsdtAt, 40}, {kXsdtAt, 44}}));
}

// With 36 bytes, all header, the RSDT has room for (36 - 36) / 4 = 0 addresses; it is listed
// itself.
TEST_F(AcpiTablesTest, AnRsdtOfHeaderLengthListsNothing) {
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt({}));
  AcpiTables tables(hardware);
  EXPECT_EQ(Entries(tables), (std::vector<Entry>{{kRsdpAt, 20}, {kRsdtAt, 36}}));
}

// FindTable returns a view of a copy that the AcpiTables object owns, not of the board's memory.
// The next successful lookup replaces that copy, so a caller that needs two tables at once must
// copy the first.
TEST_F(AcpiTablesTest, FindTableCopiesTheWholeTableAndKeepsItUntilTheNextSuccess) {
  LaySaneTables();
  AcpiTables tables(hardware);
  const auto fadt = tables.FindTable("FACP");
  ASSERT_TRUE(fadt);
  EXPECT_EQ(std::vector<std::uint8_t>(fadt->begin(), fadt->end()), board.Peek(kFadtAt, 116));
  EXPECT_EQ(formats::LoadLe32(*fadt, AcpiTables::kSmiCmdOffset), 0xB2u);

  // A failed lookup leaves the copy as it was (AddressSanitizer sees a released one).
  EXPECT_FALSE(tables.FindTable("XSDT"));
  EXPECT_EQ(std::vector<std::uint8_t>(fadt->begin(), fadt->end()), board.Peek(kFadtAt, 116));

  // This success ends the life of the copy behind `fadt`, which must not be read from here on.
  const auto apic = tables.FindTable("APIC");
  ASSERT_TRUE(apic);
  EXPECT_EQ(std::vector<std::uint8_t>(apic->begin(), apic->end()), board.Peek(kApicAt, 86));
}

// A FACP table is present, so a comparison that stopped at the shorter text, or looked at four
// characters only, would accept "FAC" or "FACPX".
TEST_F(AcpiTablesTest, SignaturesMatchOnlyWithFourCharacters) {
  LaySaneTables();
  AcpiTables tables(hardware);
  EXPECT_FALSE(tables.FindTable("FAC"));
  EXPECT_FALSE(tables.FindTable("FACPX"));
  EXPECT_FALSE(tables.FindTable(""));
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  ASSERT_TRUE(tables.FindEntry("RSD ", address, length));  // the RSDP's first four bytes
  EXPECT_EQ(address, kRsdpAt);
  EXPECT_EQ(length, 20u);
  // FindEntry also makes the entry it found the current one.
  EXPECT_EQ(tables.Current()->Address, kRsdpAt);
}

// The list is not freed of duplicates: the DSDT appears where the RSDT lists it and again behind
// the FACS, where the FADT names it. Its length is 36 + 10 = 46 both times.
TEST_F(AcpiTablesTest, ATableReachedTwiceIsListedTwice) {
  // The RSDT lists the DSDT as well; the FADT names it too.
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt({kDsdtAt, kFadtAt}));
  board.Place(kFadtAt, Fadt(kFacsAt, kDsdtAt, 0xB2));
  board.Place(kFacsAt, Facs());
  board.Place(kDsdtAt, Table("DSDT", Payload(10)));
  AcpiTables tables(hardware);
  EXPECT_EQ(Entries(tables), (std::vector<Entry>{{kRsdpAt, 20},
                                                 {kRsdtAt, 44},
                                                 {kDsdtAt, 46},
                                                 {kFadtAt, 116},
                                                 {kFacsAt, 64},
                                                 {kDsdtAt, 46}}));
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  ASSERT_TRUE(tables.FindEntry("DSDT", address, length));
  EXPECT_EQ(address, kDsdtAt);
  EXPECT_EQ(length, 46u);
}

// A length kept in 16 bits would turn 70000 into 70000 - 65536 = 4464.
TEST_F(AcpiTablesTest, CopiesTablesOf64KiBAndMoreWhole) {
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt({kSsdtAt}));
  std::vector<std::uint8_t> payload(70000 - 36);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // Neighbouring bytes differ, so a block copied to the wrong place by a few bytes shows in the
    // comparison.
    payload[i] = static_cast<std::uint8_t>(i * 7);
  }
  board.Place(kSsdtAt, Table("SSDT", payload));
  AcpiTables tables(hardware);
  const auto ssdt = tables.FindTable("SSDT");
  ASSERT_TRUE(ssdt);
  ASSERT_EQ(ssdt->size(), 70000u);
  EXPECT_EQ(std::vector<std::uint8_t>(ssdt->begin(), ssdt->end()), board.Peek(kSsdtAt, 70000));
}

// Damaged memory: the walk ends and lists what it met.
TEST_F(AcpiTablesTest, AnRsdtThatListsItselfIsExpandedOnce) {
  // The RSDT is 36 + 3 * 4 = 48 bytes long and lists itself around the FADT. Both mentions are
  // listed, at indices 2 and 4, but not expanded again: 2 entries for the RSDP and root, 3 from
  // the RSDT and 2 from the FADT make 7.
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt({kRsdtAt, kFadtAt, kRsdtAt}));
  board.Place(kFadtAt, Fadt(kFacsAt, kDsdtAt, 0xB2));
  AcpiTables tables(hardware);
  const std::vector<Entry> entries = Entries(tables);
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[2], (Entry{kRsdtAt, 48}));
  EXPECT_EQ(entries[4], (Entry{kRsdtAt, 48}));
  EXPECT_EQ(entries[5].address, kFacsAt);
  EXPECT_EQ(entries[6].address, kDsdtAt);
}

// Both tables are listed a second time as the FADT's targets, and there the walk ends; following
// either again would go round in a circle.
TEST_F(AcpiTablesTest, AFadtThatPointsBackIntoTheWalkEnds) {
  // FIRMWARE_CTRL names the RSDT and DSDT the FADT itself.
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt({kFadtAt}));
  board.Place(kFadtAt, Fadt(kRsdtAt, kFadtAt, 0xB2));
  AcpiTables tables(hardware);
  EXPECT_EQ(Entries(tables),
            (std::vector<Entry>{
                {kRsdpAt, 20}, {kRsdtAt, 40}, {kFadtAt, 116}, {kRsdtAt, 40}, {kFadtAt, 116}}));
  // The address is the one in the FADT's field, even though what lies there is no DSDT.
  EXPECT_EQ(tables.DsdtAddress, kFadtAt);
}

// A length read from damaged memory must not decide how much is allocated or read. Such a table
// keeps its place in the list with the length it claims, but the walk does not look into it and
// FindTable returns nothing.
TEST_F(AcpiTablesTest, RefusesToCopyHugeTables) {
  // A FADT claiming nearly 4 GiB, then an RSDT claiming 3 GiB: listed, never expanded.
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  std::vector<std::uint8_t> rsdt = Rsdt({kFadtAt});
  board.Place(kRsdtAt, rsdt);
  std::vector<std::uint8_t> fadt = Fadt(kFacsAt, kDsdtAt, 0xB2);
  test::SetLength(fadt, 0xFFFFFF00);
  board.Place(kFadtAt, fadt);
  {
    // The memory changes after this block, and the list is made in the constructor, so the second
    // half needs an AcpiTables of its own.
    AcpiTables tables(hardware);
    EXPECT_EQ(Entries(tables),
              (std::vector<Entry>{{kRsdpAt, 20}, {kRsdtAt, 40}, {kFadtAt, 0xFFFFFF00}}));
    EXPECT_FALSE(tables.FindTable("FACP"));
  }
  // Now the root itself is too long to copy, so even the FADT it names is missing from the list.
  test::SetLength(rsdt, 0xC0000000);
  board.Place(kRsdtAt, rsdt);
  AcpiTables tables(hardware);
  EXPECT_EQ(Entries(tables), (std::vector<Entry>{{kRsdpAt, 20}, {kRsdtAt, 0xC0000000}}));
  EXPECT_FALSE(tables.FindTable("RSDT"));
}

// A bound the caller gives takes the system's 16 MiB's place in both rules: one table's
// length and the walk's copies in all (the RSDT's 52 bytes and the FADT's 116).
TEST_F(AcpiTablesTest, ACallersBoundTakesTheSystemsPlace) {
  // At 115 the RSDT's 52 bytes fit but the FADT's 116 do not. At 167 each fits alone, but the
  // walk's sum of 52 + 116 = 168 is one too many. At 168 the sum just fits and the FADT is
  // expanded.
  LaySaneTables();
  const std::vector<Entry> unexpanded = {
      {kRsdpAt, 20}, {kRsdtAt, 52}, {kFadtAt, 116}, {kSsdtAt, 136}, {kApicAt, 86}};
  for (const auto& [bound, fadtExpanded, ssdtCopied] :
       {std::tuple{115u, false, false}, std::tuple{167u, false, true},
        std::tuple{168u, true, true}}) {
    SCOPED_TRACE(bound);
    AcpiTables tables(hardware, bound);
    std::vector<Entry> expected = unexpanded;
    // An expanded FADT shows by the FACS and DSDT it adds at the end of the list.
    if (fadtExpanded)
      expected.insert(expected.end(), {{kFacsAt, 64}, {kDsdtAt, 336}});
    EXPECT_EQ(Entries(tables), expected);
    // FindTable is held to the one table's length and not to the walk's sum: at 167 it copies the
    // FADT that the walk could not expand, and the SSDT of 136 bytes as well.
    EXPECT_EQ(tables.FindTable("FACP").has_value(), bound >= 116);
    EXPECT_EQ(tables.FindTable("SSDT").has_value(), ssdtCopied);
  }
}

TEST(AcpiTableCopies, RefuseATableThatRunsPastTheTopOfTheAddressSpace) {
  // A ROM in the last 256 bytes below 4 GiB holds an SSDT whose Length runs 256 bytes past.
  test_support::TempDir dir;
  // The payload of 220 bytes and the header fill the 256-byte ROM; then the Length is raised to
  // 0x200, so the table claims to end at 0xFFFFFF00 + 0x200 = 0x100000100.
  std::vector<std::uint8_t> rom = Table("SSDT", Payload(256 - 36));
  test::SetLength(rom, 0x200);
  dir.Write("top.bin", std::string_view(reinterpret_cast<const char*>(rom.data()), rom.size()));
  // The file must be written before this, as the board's description names it.
  TracedBoard board("[[memory.image]]\naddress = 0xFFFFFF00\nfile = \"top.bin\"\n", dir.path());
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt({0xFFFFFF00}));
  hw::HardwareAccess hardware(board.platform());
  AcpiTables tables(hardware);
  // The entry is listed with the length it claims; it is the copy that is refused, where an
  // address in 32 bits would wrap round to 0.
  EXPECT_EQ(Entries(tables).back(), (Entry{0xFFFFFF00, 0x200}));
  EXPECT_FALSE(tables.FindTable("SSDT"));
}

// At the SSDT's address this test puts a second FADT. Its 40 bytes hold FIRMWARE_CTRL at offsets
// 36 to 39 but end where the DSDT field begins, and the list shows that not even the FACS is taken
// from it.
TEST_F(AcpiTablesTest, TablesWithoutRoomForTheirFieldsAddNothing) {
  // An RSDT and a FADT of Length 0, then a FADT of 40 bytes, which lacks the DSDT field.
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  std::vector<std::uint8_t> rsdt = Rsdt({kFadtAt, kSsdtAt});
  board.Place(kRsdtAt, rsdt);
  std::vector<std::uint8_t> empty = Fadt(kFacsAt, kDsdtAt, 0xB2);
  test::SetLength(empty, 0);
  board.Place(kFadtAt, empty);
  std::vector<std::uint8_t> shortFadt = Fadt(kFacsAt, kDsdtAt, 0xB2);
  test::SetLength(shortFadt, 40);
  board.Place(kSsdtAt, shortFadt);
  AcpiTables tables(hardware);
  EXPECT_EQ(Entries(tables),
            (std::vector<Entry>{{kRsdpAt, 20}, {kRsdtAt, 44}, {kFadtAt, 0}, {kSsdtAt, 40}}));
  // The first FACP in the list is the one of Length 0. The result holds an empty span, so a caller
  // must check the size before it reads a field.
  const auto copy = tables.FindTable("FACP");
  ASSERT_TRUE(copy) << "a table of Length 0 is still a table";
  EXPECT_TRUE(copy->empty());

  // Taking the header's 36 bytes from a Length of 0 without a check would wrap round to a huge
  // number of entries.
  test::SetLength(rsdt, 0);
  board.Place(kRsdtAt, rsdt);
  AcpiTables emptyRsdt(hardware);
  EXPECT_EQ(Entries(emptyRsdt), (std::vector<Entry>{{kRsdpAt, 20}, {kRsdtAt, 0}}));
}

// No tables are placed at these 5000 addresses, yet each could be listed, as an address alone is
// enough for an entry. The count must stop at the limit and not follow the RSDT.
TEST_F(AcpiTablesTest, TheListIsBounded) {
  std::vector<std::uint32_t> addresses;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    addresses.push_back(0x2000000 + 16 * i);
  }
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt(addresses));
  AcpiTables tables(hardware);
  EXPECT_EQ(tables.Count(), AcpiTables::kMaxEntries);
}

// The scan starts where the DSDT ends, rounded down to 16 bytes: 0x1F01000 + 0x150 = 0x1F01150. It
// takes tables whose creator and creator revision are the template's, and appends them to the list
// the walk made.
TEST_F(AcpiTablesTest, ScanSsdtsAddsMatchingSsdtsBehindTheDsdt) {
  LaySaneTables();
  AcpiTables tables(hardware);
  const std::int16_t before = tables.Count();
  // The template: the creator of the SSDTs sought, Length that of the DSDT.
  std::vector<std::uint8_t> header = Table("SSDT", Payload(300), 0x4C4D4E4F, 7);
  // ScanSsdts wants a header of fixed size, so the payload is cut off, but the Length field still
  // says 336 and so leads the scan to the DSDT's end.
  header.resize(AcpiTables::kHeaderLength);
  const std::uint32_t start = (kDsdtAt + 336) & ~0xFu;
  board.Place(start + 0x100, Table("SSDT", Payload(20), 0x4C4D4E4F, 7));
  board.Place(start + 0x200, Table("SSDT", Payload(20), 0x4C4D4E4F, 8));    // other revision
  board.Place(start + 0x308, Table("SSDT", Payload(20), 0x4C4D4E4F, 7));    // not on 16 bytes
  // 0x7FFFF0 is the last 16-byte position within 8 MiB (0x800000). The table's 40 bytes run past
  // that bound, so it is the start that counts.
  board.Place(start + 0x7FFFF0, Table("SSDT", Payload(4), 0x4C4D4E4F, 7));  // the last place
  board.Place(start + 0x800020, Table("SSDT", Payload(4), 0x4C4D4E4F, 7));  // beyond 8 MiB
  tables.ScanSsdts(std::span<const std::uint8_t, AcpiTables::kHeaderLength>(header.data(), 36));
  const std::vector<Entry> entries = Entries(tables);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(before) + 2);
  // The finds stand behind the entries that were there, in order of address: 36 + 20 = 56 bytes,
  // then 36 + 4 = 40.
  EXPECT_EQ(entries[static_cast<std::size_t>(before)], (Entry{start + 0x100, 56}));
  EXPECT_EQ(entries[static_cast<std::size_t>(before) + 1], (Entry{start + 0x7FFFF0, 40}));
  // The header given stays with the object after the scan.
  EXPECT_TRUE(std::equal(header.begin(), header.end(), tables.HeaderTemplate.begin()));
}

// The template's Length of 36 puts the start at 0xFFFFF024 rounded down, 0xFFFFF020. The 0xFE0
// bytes left hold 15 blocks of 256 with 224 bytes over, so the last byte read is 0xFFFFF020 +
// 0xF00 - 1 = 0xFFFFFF1F.
TEST_F(AcpiTablesTest, ScanSsdtsStopsAtTheTopOfTheAddressSpace) {
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt({kFadtAt}));
  board.Place(kFadtAt, Fadt(kFacsAt, 0xFFFFF000, 0xB2));  // a DSDT 4 KiB below the top
  AcpiTables tables(hardware);
  ASSERT_EQ(tables.DsdtAddress, 0xFFFFF000u);
  const std::int16_t before = tables.Count();
  std::vector<std::uint8_t> header = Table("SSDT", {});
  // Tracing starts once the tables are found, so the trace holds the scan's reads alone and its
  // size can be counted exactly.
  board.StartTrace();
  tables.ScanSsdts(std::span<const std::uint8_t, AcpiTables::kHeaderLength>(header.data(), 36));
  const std::vector<std::string> trace = board.TakeTrace();
  EXPECT_EQ(tables.Count(), before);
  // Blocks from 0xFFFFF020 up to the last whole one below 4 GiB, and no wrap to address 0.
  EXPECT_EQ(trace.size(), 15u * 256u);
  EXPECT_TRUE(trace.back().starts_with("mem r 8 0xFFFFFF1F ")) << trace.back();
}

// The state is given as the character in the name, '5' for _S5_. The DSDT holds no _S3_, so the
// second call returns false.
TEST_F(AcpiTablesTest, FindSleepPackageDecodesTheFirstTwoElements) {
  LaySaneTables();
  AcpiTables tables(hardware);
  SleepPackage result;
  ASSERT_TRUE(tables.FindSleepPackage('5', result));
  EXPECT_EQ(result.status, SleepPackage::Status::kDecoded);
  EXPECT_EQ(result.values, (std::array<std::uint64_t, 2>{5, 5}));
  EXPECT_FALSE(tables.FindSleepPackage('3', result));
}

TEST_F(AcpiTablesTest, FindSleepPackageLooksIntoEveryWindow) {
  // The name starts at DSDT offset 250, beyond the first window's positions.
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt({kFadtAt}));
  board.Place(kFadtAt, Fadt(kFacsAt, kDsdtAt, 0xB2));
  std::vector<std::uint8_t> aml = Payload(270 - 36);
  // The copy leaves out the first byte of kSleepS5, so the name itself starts at offset 250: the
  // header takes 36 of those bytes, hence the subtraction. The 13 bytes end at 262, inside the
  // table's 270.
  std::copy(kSleepS5.begin() + 1, kSleepS5.end(), aml.begin() + 250 - 36);
  board.Place(kDsdtAt, Table("DSDT", aml));
  AcpiTables tables(hardware);
  SleepPackage result;
  ASSERT_TRUE(tables.FindSleepPackage('5', result));
  EXPECT_EQ(result.status, SleepPackage::Status::kDecoded);
  EXPECT_EQ(result.values, (std::array<std::uint64_t, 2>{5, 5}));
}

TEST_F(AcpiTablesTest, FindSleepPackageStopsAtTheTablesEnd) {
  // The package's last element lies behind the DSDT's length: it is not the table's.
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt({kFadtAt}));
  board.Place(kFadtAt, Fadt(kFacsAt, kDsdtAt, 0xB2));
  std::vector<std::uint8_t> aml = Payload(20);
  // Nine bytes at payload offset 11 fill the table to its last byte: the name, the package's head
  // and the first element. The second element would begin at offset 56, which is the DSDT's
  // length.
  std::copy(kSleepS5.begin() + 1, kSleepS5.begin() + 10, aml.begin() + 11);
  board.Place(kDsdtAt, Table("DSDT", aml));
  // Placed right behind the table, so that a decoder which ignored the Length would find bytes to
  // go on with.
  board.Place(kDsdtAt + 36 + 20, std::vector<std::uint8_t>{0x05, 0x0A, 0x05});
  AcpiTables tables(hardware);
  SleepPackage result;
  // True means that the name was found; whether its values can be used is told by the status
  // alone, so a caller must check both.
  ASSERT_TRUE(tables.FindSleepPackage('5', result));
  EXPECT_EQ(result.status, SleepPackage::Status::kTruncated);
}

// The packages of aml/sleep_states.asl as a real ASL compiler encodes them, compiled when
// the test runs.
TEST_F(AcpiTablesTest, FindSleepPackageReadsWhatAnAslCompilerWrites) {
  // The compiler is an outside program that a machine may lack, so the test is skipped, not
  // failed, when it is not on the path.
  const std::filesystem::path iasl = test_support::FindOnPath("iasl");
  if (iasl.empty()) {
    GTEST_SKIP() << "iasl is not installed (Debian package acpica-tools, which "
                    "scripts/install-deps.sh installs): the compiled-AML cases cannot run";
  }
  test_support::TempDir dir;
  const std::filesystem::path source =
      std::filesystem::path(TREVLO_SOURCE_DIR) / "tests/firmware/aml/sleep_states.asl";
  // -p gives the output's name without its ending; iasl adds .aml, which is the name read below.
  const test_support::ProgramRun compiled = test_support::RunProgram(
      iasl.string(),
      "-p " + test_support::Quoted(dir.File("dsdt")) + " " + test_support::Quoted(source),
      dir.path());
  ASSERT_EQ(compiled.status, 0) << "iasl failed:\n" << compiled.out << compiled.err;
  std::ifstream file(dir.File("dsdt.aml"), std::ios::binary);
  // The extra parentheses keep this from being read as the declaration of a function.
  const std::vector<std::uint8_t> dsdt((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
  ASSERT_GT(dsdt.size(), 36u);
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt({kFadtAt}));
  board.Place(kFadtAt, Fadt(kFacsAt, kDsdtAt, 0xB2));
  // The compiler's output already starts with a table header, so it is placed as it is and not
  // wrapped by Table().
  board.Place(kDsdtAt, dsdt);
  AcpiTables tables(hardware);

  using Status = SleepPackage::Status;
  struct Case {
    char state;
    Status status;
    std::array<std::uint64_t, 2> values;
    // Compared for kUnknownEncoding alone: the byte at which the decoder gave up.
    std::uint8_t opcode;
  };
  const Case cases[] = {
      {'0', Status::kDecoded, {0, 0}, 0},                      // Zero
      {'1', Status::kDecoded, {0xFFFFFFFFFFFFFFFFull, 7}, 0},  // Ones, revision 2
      {'2', Status::kDecoded, {0x1234, 0x12345}, 0},           // word, dword
      {'3', Status::kDecoded, {1, 1}, 0},                      // One
      {'4', Status::kDecoded, {2, 2}, 0},                      // byte
      {'5', Status::kTooFewElements, {0, 0}, 0},               // one element
      {'6', Status::kUnknownEncoding, {0, 0}, 'S'},            // a name
      {'7', Status::kUnknownEncoding, {0, 0}, 0x0D},           // a string
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("_S") + c.state + "_");
    SleepPackage result;
    // Every package is found, even one that cannot be decoded: the two kinds of failure differ in
    // the status and not in the return value.
    ASSERT_TRUE(tables.FindSleepPackage(c.state, result));
    EXPECT_EQ(result.status, c.status);
    // For the other statuses the values are not compared, so nothing may be relied on there.
    if (c.status == Status::kDecoded) {
      EXPECT_EQ(result.values, c.values);
    }
    if (c.status == Status::kUnknownEncoding) {
      // Both unknown encodings already fail at the first element. The opcode is the byte met
      // there: 'S', the first letter of the name, or 0x0D, AML's string prefix.
      EXPECT_EQ(result.element, 0u);
      EXPECT_EQ(result.opcode, c.opcode);
    }
  }
}

// An RSDT without entries means no FADT and so no DSDT address. The marks 0x11 and 0x22 show that
// the caller's result is not touched on the way out.
TEST_F(AcpiTablesTest, FindSleepPackageNeedsADsdt) {
  board.Place(kRsdpAt, Rsdp(kRsdtAt));
  board.Place(kRsdtAt, Rsdt({}));
  AcpiTables tables(hardware);
  SleepPackage result;
  result.values = {0x11, 0x22};
  EXPECT_FALSE(tables.FindSleepPackage('5', result));
  EXPECT_EQ(result.values, (std::array<std::uint64_t, 2>{0x11, 0x22}));
}

TEST_F(AcpiTablesTest, PrintEntryWritesOneConsoleLine) {
  LaySaneTables();
  AcpiTables tables(hardware);
  // The name and the entry are the caller's and are printed as given, without a lookup. Both
  // numbers come out as eight uppercase hexadecimal digits, 116 as 00000074, and the line ends in
  // "\n\r", in that order.
  tables.PrintEntry(board.platform().console(), base::DynString("FACP"),
                    AcpiTableEntry{kFadtAt, 116});
  EXPECT_EQ(board.virtualBoard().transcript().Text(board::seam::Transcript::Channel::kConsole),
            "FACP - Address: 01F00100, Size:00000074\n\r");
}

}  // namespace
}  // namespace trevlo::firmware
