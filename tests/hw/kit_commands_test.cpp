// The trevlo-kit hardware commands, run as a user runs them on a board directory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board_pieces.h"
#include "kit_run_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

using trevlo::hw::testing::kAmdHostBridge;
using trevlo::hw::testing::kCmosChecksummedBytes;
using trevlo::hw::testing::NicFunction;

// An AMD machine with a configuration window at 0xE0000000, an extended CMOS bank at 0x72,
// and the network controller's bytes at register 0x1A0, which the ports reach only after
// the extended set-up.
std::string KitBoard() {
  return std::string(R"(
[memory]
ram_mib = 32
[pci]
window = 0xE0000000
[cpu]
vendor = "AuthenticAMD"
[[cpu.msr]]
number = 0xC001001F
value = 0
[cmos]
extended_bank = "0x72"
)") + kCmosChecksummedBytes +
         kAmdHostBridge + "header_type = 0x80\n" + R"([[pci.function]]
bdf = "00:00.2"
vendor = 0x1022
device = 0x1451
class = 0x080600
[[pci.function]]
bdf = "00:18.0"
vendor = 0x1022
device = 0x1200
class = 0x060000
)" + NicFunction(0x1A0);
}

using KitRun = trevlo::test_support::ProgramRun;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class KitCommandsTest : public trevlo::hw::testing::KitRunTest {
 protected:
  KitCommandsTest() : KitRunTest(KitBoard()) {}

  // Runs trevlo-kit without a board, for the cases that check what it refuses there: the run
  // never carries the hardware opt-in, nor the rights that raw access would need.
  KitRun KitOffBoard(const std::string& args) {
    return trevlo::test_support::RunProgram("trevlo-kit", args, dir);
  }

  std::string Trace() { return ReadFile(dir / "trace"); }
  std::string TraceOption() { return "--trace '" + (dir / "trace").string() + "'"; }
};

TEST_F(KitCommandsTest, PciReadPrintsThePaddedValueAndTracesTheAccess) {
  KitRun run = Kit(TraceOption() + " pci read 01:02.3 0x1A3 --width 8");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0x44\n");
  const std::string trace = Trace();
  // The set-up came first (the AMD northbridge bit), then the access itself.
  const std::size_t setUp = trace.find("msr w 64 0xC001001F 0x0000400000000000\n");
  const std::size_t access = trace.find("io w 32 0x0CF8 0x810113A0\nio r 8 0x0CFF 0x44\n");
  ASSERT_NE(setUp, std::string::npos) << trace.substr(0, 2000);
  ASSERT_NE(access, std::string::npos);
  EXPECT_LT(setUp, access);

  run = Kit("pci read 01:02.3 0x1A0 --window");
  EXPECT_EQ(run.out, "0x44332211\n");
  run = Kit("pci read 1:2.3 0x00 --width 16");
  EXPECT_EQ(run.out, "0x1AF4\n");
}

TEST_F(KitCommandsTest, PciWriteGoesThroughTheChosenPath) {
  KitRun run = Kit(TraceOption() + " pci write 01:02.3 0x1A1 0xAB --width 8 --window");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(
      Trace().ends_with("mem r 32 0xE01131A0 0x44332211\n"
                        "mem w 32 0xE01131A0 0x4433AB11\n"));
  run = Kit(TraceOption() + " pci write 01:02.3 0x1A2 0xBEEF --width 16");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Trace().ends_with("io w 32 0x0CF8 0x810113A0\nio w 16 0x0CFE 0xBEEF\n"));
}

TEST_F(KitCommandsTest, WindowPrintsItsBase) {
  EXPECT_EQ(Kit("pci window").out, "0xE0000000\n");
}

// pci find takes the register's order (0xDDDDVVVV, 0xCCSSPP) and lspci's (VVVV:DDDD, the
// two-byte class CCSS); a search that finds nothing says what it looked for, so a value meant
// in the other order does not pass as a plain "none".
TEST_F(KitCommandsTest, FindTakesTheRegistersAndLspcisFormsAndSaysWhatItMissed) {
  struct Case {
    const char* args;
    const char* out;
    const char* err;  // what standard error holds ("" for nothing)
  };
  const Case cases[] = {
      {"--id 0xFFFF1022 --skip 1", "00:00.2\n", ""},
      {"--id 0x14511022", "00:00.2\n", ""},
      {"--id 1022:1451", "00:00.2\n", ""},
      {"--id 1022: --skip 1", "00:00.2\n", ""},
      {"--id '*:1200'", "00:18.0\n", ""},
      {"--class 0x0806FF", "00:00.2\n", ""},
      {"--class 0806", "00:00.2\n", ""},
      {"--class 0600 --skip 1", "00:18.0\n", ""},
      // The identifier in lspci's order written as 0xDDDDVVVV.
      {"--id 0x10221451", "none\n",
       "trevlo-kit: no function has vendor 0x1451 and device 0x1022 (0xDDDDVVVV puts the "
       "device first; lspci's order is --id VVVV:DDDD)\n"},
      {"--id 1451:1022", "none\n", "trevlo-kit: no function has vendor 0x1451 and device 0x1022\n"},
      {"--id 1022: --skip 3", "none\n",
       "trevlo-kit: no function has vendor 0x1022 and device any beyond the 3 passed over "
       "(--skip)\n"},
      // 01:02.3 has no function 0, so the search never looks at it.
      {"--class 0200", "none\n",
       "trevlo-kit: no function has class 0x02, subclass 0x00 and programming interface any\n"},
  };
  for (const Case& c : cases) {
    const KitRun run = Kit(std::string("pci find ") + c.args);
    EXPECT_EQ(run.status, 0) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args;
    EXPECT_EQ(run.err, c.err) << c.args;
  }
}

TEST_F(KitCommandsTest, MemReadDumpsAndSearchFinds) {
  KitRun run = Kit("mem read 0xFFFFFFF8 8");  // top of the address space, unbacked
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0xFFFFFFF8: FF FF FF FF FF FF FF FF\n");
  run = Kit("mem read 0x200000 20");
  EXPECT_EQ(run.out,
            "0x00200000: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
            "0x00200010: 00 00 00 00\n");
  // The window's dword for 01:02.3 register 0x1A0 holds the pattern.
  EXPECT_EQ(Kit("mem search 0xE0113000 0x400 --hex '11 22 33 44'").out, "0xE01131A0\n");
  EXPECT_EQ(Kit("mem search 0xE0113000 0x400 --hex 11223344 --stride 0x30").out, "0xFFFFFFFF\n");
  EXPECT_EQ(Kit("mem search 0xE0113000 0x400 --hex 11223344 --stride 0x20").out, "0xE01131A0\n");
}

// Several reads in one run: each answered in order, as the same reads in runs of their own
// answer; with --json {"results": [...]} in that order. An operand that does not hold refuses
// the whole run before anything is read.
TEST_F(KitCommandsTest, SeveralReadsInOneRunAnswerInOrder) {
  const struct {
    std::string args;
    std::string out;
  } cases[] = {
      {"pci read 01:02.3 0x1A3 01:02.3 0x00 1:2.3 0x1A0 --width 8", "0x44\n0xF4\n0x11\n"},
      {"pci read 01:02.3 0x1A0 00:00.0 0x00 --window", "0x44332211\n0x14501022\n"},
      {"mem read 0xFFFFFFFC 4 0x200000 2", "0xFFFFFFFC: FF FF FF FF\n0x00200000: 00 00\n"},
      {"cmos read 0x11 0x10 0x2F", "0xA5\n0x05\n0xFF\n"},
  };
  for (const auto& c : cases) {
    const KitRun run = Kit(c.args);
    EXPECT_EQ(run.status, 0) << c.args << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.args;
  }
  const KitRun json = Kit("--json pci read 01:02.3 0x1A0 00:00.0 0x00");
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json results = nlohmann::json::parse(json.out)["results"];
  ASSERT_EQ(results.size(), 2u) << json.out;
  EXPECT_EQ(results[0]["value"], 0x44332211u);
  EXPECT_EQ(results[1]["function"], "00:00.0");
  EXPECT_EQ(nlohmann::json::parse(Kit("--json cmos read 0x10 0x11").out)["results"][1]["value"],
            0xA5);

  const struct {
    std::string args;
    std::string error;
  } refused[] = {
      {"pci read 01:02.3 0x00 01:02.3", "pairs of BDF and REG"},
      {"pci read 01:02.3 0x00 01:02.3 0x1001", "bad register"},
      {"mem read 0x200000 4 0x300000", "pairs of ADDR and COUNT"},
      {"cmos read 0x10 0x100", "register"},
  };
  for (const auto& c : refused) {
    const KitRun run = Kit(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.args << "\n" << run.err;
  }
}

TEST_F(KitCommandsTest, CmosCommandsKeepTheChecksumAcrossRuns) {
  EXPECT_EQ(Kit("cmos bank").out, "0x72\n");
  EXPECT_EQ(Kit("cmos read 0x11").out, "0xA5\n");
  EXPECT_EQ(Kit("cmos field 0x11 0x30").out, "0x02\n");
  EXPECT_EQ(Kit("cmos write 0x10 0x07 --checksum").status, 0);
  EXPECT_EQ(Kit("cmos read 0x10").out, "0x07\n");
  EXPECT_EQ(Kit("cmos read 0x2F").out, "0x01\n");  // 0x12FF + 2
  EXPECT_EQ(Kit("cmos read 0x2E").out, "0x13\n");
  EXPECT_EQ(Kit("cmos field 0x11 0x30 1").status, 0);
  EXPECT_EQ(Kit("cmos read 0x11").out, "0x95\n");
}

TEST_F(KitCommandsTest, CmosChecksumIsCorrectedOnlyForRegistersItCovers) {
  // 0x0D is read-only and 0x00 reads the time: neither may move the checksum.
  EXPECT_EQ(Kit("cmos write 0x0D 0x00 --checksum").status, 1);
  EXPECT_EQ(Kit("cmos write 0x00 0x59 --checksum").status, 0);
  EXPECT_EQ(Kit("cmos read 0x2E").out, "0x12\n");
  EXPECT_EQ(Kit("cmos read 0x2F").out, "0xFF\n");
  // A field of scattered bits: only the mask's bits change, and it reads back.
  EXPECT_EQ(Kit("cmos field 0x11 0x0A 2").status, 0);
  EXPECT_EQ(Kit("cmos read 0x11").out, "0xAD\n");
  EXPECT_EQ(Kit("cmos field 0x11 0x0A").out, "0x02\n");
}

// A write the register does not take is a failure, said as such; registers that change on
// their own (the time) or on being read (status C) are not read back, nor status A's update
// flag.
TEST_F(KitCommandsTest, CmosWriteARegisterDoesNotTakeFails) {
  const struct {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"cmos write 0x0D 0x00", 1,
       "register 0x0D did not take the value 0x00: it reads 0x80 (a read-only register"},
      {"cmos field 0x0D 0x80 0", 1,
       "register 0x0D did not take the field value 0x00 under mask 0x80: it reads 0x80"},
      {"cmos write 0x0A 0xA6", 0, ""},
      {"cmos write 0x0B 0x06", 0, ""},
      {"cmos write 0x0C 0x00", 0, ""},
      {"cmos write 0x00 0x59", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const KitRun run = Kit(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Kit("cmos read 0x0B").out, "0x06\n");
  const KitRun json = Kit("--json cmos write 0x0D 0x00");
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"error\":\"register 0x0D did not take"), std::string::npos) << json.out;
  // --checksum corrects a checksum only for a register one covers, and says which it did.
  for (const auto& [args, corrected] :
       std::vector<std::pair<std::string, bool>>{{"cmos write 0x05 0x00 --checksum", false},
                                                 {"cmos write 0x0E 0x00 --checksum", false},
                                                 {"cmos write 0x20 0x00 --checksum", true},
                                                 {"cmos write 0x20 0x00", false}}) {
    const KitRun run = Kit("--json " + args);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_NE(run.out.find(std::string("\"checksum_corrected\":") + (corrected ? "true" : "false")),
              std::string::npos)
        << args << ": " << run.out;
  }
}

TEST_F(KitCommandsTest, CmosBankDetectionThatTimesOutIsReported) {
  std::ofstream(dir / "board" / "board.toml", std::ios::trunc)
      << "[cmos]\nextended_bank = \"0x72\"\nupdate_flag = \"stuck\"\n";
  for (const char* args : {"cmos bank", "cmos read 0x90", "cmos write 0x90 0x01"}) {
    const KitRun run = Kit(args);
    EXPECT_EQ(run.status, 1) << args;
    EXPECT_EQ(run.out, "") << args;
    EXPECT_NE(run.err.find("detection timed out"), std::string::npos) << args << ": " << run.err;
  }
  // The standard registers need no detection.
  EXPECT_EQ(Kit("cmos read 0x10").status, 0);
}

TEST_F(KitCommandsTest, RefusedCommandsSayWhyAndExitOne) {
  struct Case {
    const char* args;
    const char* reason;
  };
  const Case cases[] = {
      {"pci read 01:02.3 0x1000", "bad register"},
      {"pci read 01:20.0 0x00", "bad function"},
      {"pci read 01:02.3 0x02 --width 32", "not aligned"},
      {"pci write 01:02.3 0x40 0x100 --width 8", "bad value"},
      {"pci find", "needs --id or --class"},
      {"pci find --id 0x1022 --skip 256", "bad skip count"},
      // Neither form: a decimal number, five digits in a half, a class of three bytes
      // without 0x.
      {"pci find --id 4130", "expected 0xDDDDVVVV (device first) or lspci's VVVV:DDDD"},
      {"pci find --id 10221:1451", "bad identifier '10221:1451'"},
      {"pci find --class 080600", "expected 0xCCSSPP or lspci's four hex digits CCSS"},
      {"mem read 0xFFFFFFF0 0x11", "bad count"},
      {"mem search 0 0x100", "needs a PATTERN or --hex"},
      {"mem search 0 0x100 --hex 1", "bad --hex pattern"},
      {"cmos field 0x11 0x30 4", "does not fit mask 0x30"},
      {"cmos read 0x100", "bad register"},
  };
  for (const Case& c : cases) {
    const KitRun run = Kit(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.args;
  }
  EXPECT_EQ(Kit("cmos read 0x11").out, "0xA5\n");  // the refused field write changed nothing
}

TEST_F(KitCommandsTest, RefusesWhatTheBoardCannotReach) {
  std::ofstream(dir / "board" / "board.toml", std::ios::trunc)
      << "[[pci.function]]\nbdf = \"00:00.0\"\nvendor = 0x8086\ndevice = 0x1237\n";
  KitRun run = Kit("pci read 00:00.0 0x100");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("extended configuration space"), std::string::npos) << run.err;
  run = Kit("pci read 00:00.0 0x00 --window");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no memory-mapped configuration window"), std::string::npos) << run.err;
  EXPECT_EQ(Kit("pci window").out, "none\n");
  EXPECT_EQ(Kit("cmos bank").out, "none\n");
  run = Kit("cmos write 0x90 0x01");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("extended CMOS bank"), std::string::npos) << run.err;
}

TEST_F(KitCommandsTest, AWindowOutsideTheProbedBasesIsNamedAsSuch) {
  // 0xB0000000, where a q35 machine has it, is below the lowest base the discovery tries.
  std::ofstream(dir / "board" / "board.toml", std::ios::trunc)
      << "[pci]\nwindow = 0xB0000000\n[[pci.function]]\nbdf = \"00:00.0\"\n"
         "vendor = 0x8086\ndevice = 0x29C0\nclass = 0x060000\n";
  const std::string outside =
      "window lies at 0xB0000000, outside the addresses the window discovery probes";
  // "none" stays the answer, and the window is told of beside it.
  KitRun run = Kit("pci window");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "none\n");
  EXPECT_NE(run.err.find(outside), std::string::npos) << run.err;
  run = Kit("pci window --json");
  EXPECT_EQ(run.status, 0);
  const nlohmann::json answer = nlohmann::json::parse(run.out);
  EXPECT_TRUE(answer["pci_window_base"].is_null());
  EXPECT_EQ(answer["described_pci_window_base"], 0xB0000000u);
  EXPECT_NE(answer["note"].get<std::string>().find(outside), std::string::npos) << run.out;
  run = Kit("pci read 00:00.0 0x00 --window");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.find("has no memory-mapped configuration window"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(outside), std::string::npos) << run.err;
}

TEST_F(KitCommandsTest, WithoutABoardNothingIsTouchedUnlessAllowed) {
  // Without the opt-in the command says what it would do on this machine; options that
  // belong to the other kind of board are refused before anything is opened.
  const struct {
    std::string args;
    bool onBoard;
    std::string message;
  } cases[] = {
      {"pci window", false, "This would run \"trevlo-kit pci window\" on this machine's hardware"},
      {"var get Lang '{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}'", false,
       "through the firmware's SMI"},
      {"--efivarfs var get Lang '{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}'", false,
       "through efivarfs"},
      {TraceOption() + " pci window", false, "--trace records the accesses of a virtual board"},
      {"--efivarfs pci window", true, "--efivarfs reaches this machine's firmware variables"},
  };
  for (const auto& c : cases) {
    const KitRun run = c.onBoard ? Kit(c.args) : KitOffBoard(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    if (!c.onBoard && c.message.find("--trace") == std::string::npos) {
      EXPECT_NE(run.err.find("Nothing was touched"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("--allow-hardware"), std::string::npos) << run.err;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "trace"));
}

TEST_F(KitCommandsTest, OffTheBoardEachCommandNamesOnlyWhatItReaches) {
  // What a command would open on this machine is what its work and set-up use: CMOS and
  // PCI through the ports need neither /dev/mem nor the msr device.
  const struct {
    std::string args;
    std::vector<std::string> named;
    std::vector<std::string> notNamed;
  } cases[] = {
      {"cmos read 0x10", {"CMOS through ports 0x70-0x75"}, {"/dev/mem", "msr", "PCI", "variables"}},
      {"cmos bank", {"CMOS through ports"}, {"/dev/mem", "msr"}},
      {"pci read 00:00.0 0x00",
       {"PCI configuration through ports 0xCF8-0xCFF"},
       {"/dev/mem", "msr", "CMOS"}},
      {"pci read 00:00.0 0x100", {"ports 0xCF8-0xCFF", "the msr device"}, {"/dev/mem", "CMOS"}},
      {"pci read 00:00.0 0x100 --window",
       {"ports 0xCF8-0xCFF", "/dev/mem", "window discovery"},
       {"msr", "CMOS"}},
      {"pci find --id 0x12378086", {"ports 0xCF8-0xCFF"}, {"/dev/mem", "msr"}},
      {"mem read 0xF0000 16", {"physical memory through /dev/mem"}, {"ports", "msr"}},
      {"acpi list", {"/dev/mem (the ACPI tables)"}, {"ports", "msr"}},
      {"identity", {"ports 0xCF8-0xCFF", "/dev/mem (the firmware's identity record)"}, {"msr"}},
      {"var get Lang '{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}'",
       {"/dev/mem (the ACPI tables that name the SMI command port)", "through the firmware's SMI"},
       {"msr", "CMOS", "PCI"}},
      {"--efivarfs var delete Lang '{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}'",
       {"firmware variables through efivarfs"},
       {"/dev/mem", "msr", "port", "SMI"}},
  };
  for (const auto& c : cases) {
    const KitRun run = KitOffBoard(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    const std::string intent = run.err.substr(0, run.err.find('\n'));
    for (const std::string& word : c.named)
      EXPECT_NE(intent.find(word), std::string::npos) << c.args << ": " << word << "\n" << intent;
    for (const std::string& word : c.notNamed)
      EXPECT_EQ(intent.find(word), std::string::npos) << c.args << ": " << word << "\n" << intent;
  }
}

TEST_F(KitCommandsTest, FailedSetUpAndMissingBoardEndWithStatusOne) {
  KitRun run;
  std::ofstream(dir / "board" / "board.toml", std::ios::trunc)
      << "[keyboard_controller]\nresponsive = false\n";
  run = Kit("mem read 0x100000 4");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("A20"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");

  fs::remove(dir / "board" / "board.toml");
  run = Kit("pci window");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot open board"), std::string::npos) << run.err;
}

// --json: one object a command, numbers as numbers; a failure is {"error":...} on standard
// output with the same status, and nothing on standard error.
TEST_F(KitCommandsTest, JsonOutputIsOneObjectPerCommand) {
  const struct {
    std::string args;
    std::string key;
    nlohmann::json value;
  } cases[] = {
      {"--json pci read 01:02.3 0x1A3 --width 8", "width", 8},
      {"pci window --json", "pci_window_base", 0xE0000000u},
      {"--json pci find --class 0x0200FF", "function", nullptr},
      {"--json mem search 0xE0113000 0x400 --hex 11223344", "address", 0xE01131A0u},
      {"--json mem read 0x200000 4", "data", "00000000"},
      {"--json cmos read 0x11", "value", 0xA5},
      {"--json cmos bank", "bank_port", 0x72},
  };
  for (const auto& c : cases) {
    const KitRun run = Kit(c.args);
    ASSERT_EQ(run.status, 0) << c.args << "\n" << run.err;
    const nlohmann::json object = nlohmann::json::parse(run.out);
    EXPECT_EQ(object[c.key], c.value) << c.args << "\n" << run.out;
  }
  const KitRun failed = Kit("--json pci read 01:02.3 0x1A1");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "");
  EXPECT_NE(nlohmann::json::parse(failed.out)["error"].get<std::string>().find("aligned"),
            std::string::npos)
      << failed.out;
}

}  // namespace
