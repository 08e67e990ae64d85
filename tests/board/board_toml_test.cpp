/*
 * Checks how TOML text becomes a board description, from the parser alone up to a built board.
 * Three of the tests call ParseBoardDescription directly, which hands back a testable result and
 * reports trouble through the string passed as its second argument: one full document is read back
 * value by value, a table of faulty documents is matched against the messages they must give, and
 * random text must yield either a description or a message. The last test goes further and has
 * MakeBoard build a machine from the example file in the source tree. The tests share no state, so
 * they can run in any order.
 */
#include "board/description/board_toml.h"

#include <gtest/gtest.h>

#include <random>

#include "board_fixture.h"

namespace trevlo::board {
namespace {

TEST(BoardTomlTest, ReadsTheDocumentedKeys) {
  std::string error;
  const auto d = description::ParseBoardDescription(R"(
    [board]
    name = "Test board"
    [memory]
    ram_mib = 64
    [[memory.image]]
    address = 0xE0000
    file = "fseg.bin"
    [pci]
    window = 0xE0000000
    dumps = ["lspci-xxxx.txt"]
    [[pci.function]]
    bdf = "00:1f.3"
    vendor = 0x8086
    device = 0x2930
    class = 0x0C0500
    header_type = 0x80
    subsystem_vendor = 0x1AF4
    subsystem_device = 0x1100
    [cpu]
    vendor = "AuthenticAMD"
    [[cpu.msr]]
    number = 0xC001001F
    value = "0xFFFFFFFFFFFFFFFF"
    writable = false
    [cmos]
    extended_bank = "0x74"
    update_flag = "stuck"
    [keyboard_controller]
    responsive = false
    [clock]
    time = 1970-01-02T01:00:00+01:00
  )",
                                                    error);
  // The reads below dereference d, so a failed parse has to end the test here, with the parser's
  // message shown. The size checks further down are assertions for the same reason: each guards an
  // index of [0].
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(d->name, "Test board");
  EXPECT_EQ(d->ramMib, 64u);
  ASSERT_EQ(d->images.size(), 1u);
  EXPECT_EQ(d->images[0].address, 0xE0000u);
  EXPECT_EQ(d->pciWindow, 0xE0000000u);
  EXPECT_EQ(d->pciDumps, std::vector<std::string>{"lspci-xxxx.txt"});
  ASSERT_EQ(d->pciFunctions.size(), 1u);
  // The text "00:1f.3" is bus, device and function in hexadecimal: bus 0, device 0x1F (31),
  // function 3.
  EXPECT_EQ(d->pciFunctions[0].address,
            base::Bdf::Of(base::PciBus{0}, base::PciDevice{0x1F}, base::PciFunction{3}));
  EXPECT_EQ(d->pciFunctions[0].classCode, 0x0C0500u);
  EXPECT_EQ(d->pciFunctions[0].subsystemVendor, 0x1AF4);
  EXPECT_EQ(d->cpuVendor, "AuthenticAMD");
  ASSERT_EQ(d->msrs.size(), 1u);
  // The document gives this value as a quoted string because a TOML integer is a signed 64-bit
  // number, which ends at 0x7FFFFFFFFFFFFFFF. All 64 bits set must come through intact.
  EXPECT_EQ(d->msrs[0].value, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_FALSE(d->msrs[0].writable);
  EXPECT_EQ(d->cmosBank, description::CmosBank::kPorts74);
  EXPECT_EQ(d->cmosUpdateFlag, description::UpdateFlag::kStuck);
  EXPECT_FALSE(d->keyboardControllerResponsive);
  // The offset has to be applied: 01:00 on 2 January at +01:00 is midnight UTC, one day after the
  // epoch, so 86400 seconds. Ignoring the offset would give 90000.
  EXPECT_EQ(d->fixedTime, 86400);
}

TEST(BoardTomlTest, BadTextOrKeysGiveAnErrorNamingTheKey) {
  // Each document is paired with a part of the message it must produce. Several sit just past a
  // limit: offset 0xFFE with three values would fill 0xFFE, 0xFFF and 0x1000, one beyond the last
  // position, and register 0xFF with two values runs over in the same way. Array entries are named
  // by an index counted from 0, so the second function repeating an address is reported as
  // pci.function[1].
  const struct {
    const char* toml;
    const char* error;
  } cases[] = {
      {"[memory\n", "line 1"},
      {"ram_mib = 1\n", "unknown key 'ram_mib'"},
      {"[memory]\nram = 1\n", "line 2: unknown key 'memory.ram'"},
      {"[memroy]\n", "unknown key 'memroy'"},
      {"[memory]\nram_mib = \"512\"\n", "memory.ram_mib must be an integer from 1 to 4095"},
      {"[memory]\nram_mib = 0\n", "memory.ram_mib must be"},
      {"memory = 5\n", "memory must be a table"},
      {"[memory.image]\naddress = 0\nfile = \"x\"\n", "memory.image must be an array of tables"},
      {"[[memory.image]]\nfile = \"x\"\n", "memory.image[0].address is missing"},
      {"[[memory.image]]\naddress = 0x100000000\nfile = \"x\"\n",
       "memory.image[0].address must be an integer from 0 to 0xFFFFFFFF"},
      {"[[memory.image]]\naddress = 0\nfile = \"x\"\nsize = 3\n",
       "unknown key 'memory.image[0].size'"},
      {"[pci]\nwindow = 0xE0001000\n", "pci.window must be a multiple of 0x100000"},
      {"[pci]\nwindow = -1\n", "pci.window must be an integer"},
      {"[pci]\nwindow_buses = 4\n", "pci.window_buses needs pci.window"},
      {"[pci]\nwindow = 0xF8000000\nwindow_buses = 256\n", "pci.window_buses makes the window"},
      {"[pci]\ndumps = \"a.txt\"\n", "pci.dumps must be an array"},
      {"[pci]\ndumps = [1]\n", "pci.dumps must be an array of file names"},
      {"[[pci.function]]\nvendor = 1\n", "pci.function[0].bdf is missing"},
      {"[[pci.function]]\nbdf = \"00:20.0\"\n", "pci.function[0].bdf must be a PCI address"},
      {"[[pci.function]]\nbdf = \"00:00.0\"\nvendor = 0x10000\n",
       "pci.function[0].vendor must be an integer from 0 to 0xFFFF"},
      {"[[pci.function]]\nbdf = \"00:00.0\"\nclass = 0x1000000\n", "pci.function[0].class"},
      {"[[pci.function]]\nbdf = \"00:00.0\"\n[[pci.function]]\nbdf = \"00:00.0\"\n",
       "pci.function[1].bdf repeats pci.function[0]"},
      {"[[pci.function]]\nbdf = \"00:00.0\"\n[[pci.function.bytes]]\noffset = 0xFFE\n"
       "values = [1, 2, 3]\n",
       "pci.function[0].bytes[0].values runs past the last position, 0xFFF"},
      {"[[pci.function]]\nbdf = \"00:00.0\"\n[[pci.function.bytes]]\noffset = 0\n"
       "values = [256]\n",
       "pci.function[0].bytes[0].values must hold integers from 0 to 0xFF"},
      {"[cpu]\nvendor = \"AMD\"\n", "cpu.vendor must be 12 ASCII characters"},
      {"[cpu]\nvendor = \"AuthenticAMD\"\n[[cpu.cpuid]]\nleaf = 0\n",
       "cpu.cpuid[0].leaf 0 is made from cpu.vendor"},
      {"[[cpu.cpuid]]\nleaf = 1\n[[cpu.cpuid]]\nleaf = 1\n", "cpu.cpuid[1].leaf repeats"},
      {"[[cpu.msr]]\nnumber = 1\n[[cpu.msr]]\nnumber = 1\n", "cpu.msr[1].number repeats"},
      {"[[cpu.msr]]\nnumber = 1\nvalue = \"0x1FFFFFFFFFFFFFFFF\"\n", "cpu.msr[0].value must be"},
      {"[[cpu.msr]]\nnumber = 1\nwritable = 1\n", "cpu.msr[0].writable must be true or false"},
      {"[cmos]\nextended_bank = 0x72\n", "cmos.extended_bank must be a string"},
      {"[cmos]\nextended_bank = \"0x70\"\n", "cmos.extended_bank must be \"0x72\", \"0x74\""},
      {"[cmos]\nupdate_flag = \"slow\"\n", "cmos.update_flag must be \"normal\" or \"stuck\""},
      {"[[cmos.bytes]]\nregister = 0x100\nvalues = [1]\n", "cmos.bytes[0].register must be"},
      {"[[cmos.bytes]]\nregister = 0xFF\nvalues = [1, 2]\n", "cmos.bytes[0].values runs past"},
      {"[keyboard_controller]\nresponsive = \"yes\"\n", "keyboard_controller.responsive must be"},
      {"[clock]\ntime = \"noon\"\n", "clock.time must be a date-time"},
      {"[dos]\ndrive_c = \"\"\n", "dos.drive_c must name a folder"},
  };
  for (const auto& c : cases) {
    // A fresh string for each case, so that a message left by an earlier document cannot satisfy a
    // later one.
    std::string error;
    EXPECT_FALSE(description::ParseBoardDescription(c.toml, error)) << c.toml;
    // A substring match, so an expected text may leave out the line number before it or the
    // wording after it. The checks do not stop the loop: one run reports every case that fails,
    // each identified by its document.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.toml << "\n-> " << error;
  }
}

TEST(BoardTomlTest, ArbitraryTextNeverCrashesTheLoader) {
  // With a fixed seed the generator gives the same sequence on every run, so a failing round can
  // be repeated.
  std::mt19937 random(11);
  // Brackets, quotes and real key names are mixed so that some texts get past the syntax and reach
  // the checks on keys and values. The long number is above 9223372036854775807, the largest
  // signed 64-bit integer.
  const std::string pieces[] = {"[",     "]",        "[[",      "]]",  "memory",
                                "pci",   "function", ".",       "=",   "\"",
                                "0x",    "1",        "ram_mib", "\n",  " ",
                                "{",     "}",        ",",       "bdf", "values",
                                "image", "cmos",     "bytes",   "-",   "9999999999999999999"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // From 0 to 39 pieces, so the empty document is among the inputs.
    const std::size_t count = random() % 40;
    for (std::size_t i = 0; i < count; ++i)
      text += pieces[random() % std::size(pieces)];
    std::string error;
    const auto d = description::ParseBoardDescription(text, error);
    // Either outcome is accepted, since a random text may happen to be valid, but a refusal
    // without a message is not. A crash would end the whole test program.
    EXPECT_TRUE(d || !error.empty());
  }
}

TEST(BoardTomlTest, TheExampleBoardLoads) {
  const std::filesystem::path dir = TREVLO_SOURCE_DIR "/examples/boards";
  auto board = testing::MakeBoard(testing::ReadText(dir / "example.toml"), dir);
  ASSERT_NE(board, nullptr);
  // A lower bound, so the example can gain functions without breaking this test; the two values
  // below must match exactly.
  EXPECT_GE(board->machine().pci.functions().size(), 10u);
  EXPECT_EQ(board->machine().cmos.extendedIndexPort(), 0x72);
  EXPECT_EQ(board->machine().windowBase, 0xE0000000u);
}

}  // namespace
}  // namespace trevlo::board
