// trevlo-kit pci dump: configuration spaces in lspci -n -xxxx's form, which lspci itself reads
// back unchanged; the functions a bus scan finds as the kernel finds them, the extended space
// of a PCI Express function where a path reaches it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit_run_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using KitRun = trevlo::test_support::ProgramRun;

// A multi-function host bridge with its function 2; a PCI Express function whose capability
// list names it so, with bytes at the start and the end of its extended space; a device whose
// function 1 answers though function 0 does not say it has several; a function behind no
// function 0. `window` adds the configuration window.
std::string DumpBoard(bool window) {
  return std::string("[memory]\nram_mib = 32\n") + (window ? "[pci]\nwindow = 0xE0000000\n" : "") +
         R"([[pci.function]]
bdf = "00:00.0"
vendor = 0x1022
device = 0x1450
revision = 0x05
class = 0x060000
header_type = 0x80
[[pci.function]]
bdf = "00:00.2"
vendor = 0x1022
device = 0x1451
class = 0x080600
[[pci.function]]
bdf = "00:03.0"
vendor = 0x8086
device = 0x10D3
class = 0x020000
bytes = [{ offset = 0x06, values = [0x10] }, { offset = 0x34, values = [0x40] },
         { offset = 0x40, values = [0x10, 0x00, 0x02, 0x00] },
         { offset = 0x100, values = [0x01, 0x00, 0x01, 0x14] },
         { offset = 0xFFC, values = [0xDE, 0xAD, 0xBE, 0xEF] }]
[[pci.function]]
bdf = "00:04.0"
vendor = 0x1AF4
device = 0x1001
class = 0x010000
[[pci.function]]
bdf = "00:04.1"
vendor = 0x1AF4
device = 0x1002
class = 0x010000
[[pci.function]]
bdf = "01:02.3"
vendor = 0x1AF4
device = 0x1000
class = 0x020000
)";
}

class KitPciDumpTest : public trevlo::hw::testing::KitRunTest {
 protected:
  KitPciDumpTest() : KitRunTest(DumpBoard(true)) {}
};

// The title lines of a dump, and its data lines by title.
struct Dump {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> lines;
};

Dump Parse(const std::string& text) {
  Dump dump;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty())
      continue;
    if (line.find(' ') == 7 && line[2] == ':') {
      dump.titles.push_back(line);
      dump.lines.emplace_back();
    } else if (!dump.lines.empty()) {
      dump.lines.back().push_back(line);
    }
  }
  return dump;
}

TEST_F(KitPciDumpTest, EveryFunctionTheScanFindsIsDumpedAsLspciPrintsIt) {
  const KitRun run = Kit("pci dump");
  ASSERT_EQ(run.status, 0) << run.err;
  const Dump dump = Parse(run.out);
  EXPECT_EQ(dump.titles,
            (std::vector<std::string>{"00:00.0 0600: 1022:1450 (rev 05)", "00:00.2 0806: 1022:1451",
                                      "00:03.0 0200: 8086:10d3", "00:04.0 0100: 1af4:1001"}));
  ASSERT_EQ(dump.lines.size(), 4u);
  EXPECT_EQ(dump.lines[0].size(), 16u);
  EXPECT_EQ(dump.lines[0][0], "00: 22 10 50 14 00 00 00 00 05 00 00 06 00 00 80 00");
  // The PCI Express function's extended space, through the window.
  ASSERT_EQ(dump.lines[2].size(), 256u);
  EXPECT_EQ(dump.lines[2][16], "100: 01 00 01 14 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(dump.lines[2][255], "ff0: 00 00 00 00 00 00 00 00 00 00 00 00 de ad be ef");
  // Each function ends with an empty line, as lspci's do.
  EXPECT_EQ(run.out.substr(run.out.size() - 2), "\n\n");

  // lspci reads the dump and prints it back unchanged.
  const fs::path lspci = trevlo::test_support::FindOnPath("lspci");
  ASSERT_FALSE(lspci.empty()) << "lspci (pciutils) is needed to read the dump back";
  std::ofstream(dir / "dump.txt") << run.out;
  const KitRun back = trevlo::test_support::RunProgram(
      lspci.string(), "-F '" + (dir / "dump.txt").string() + "' -n -xxxx", dir);
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, run.out);
}

TEST_F(KitPciDumpTest, NamedFunctionsComeInTheirOrderAndAnAbsentOneIsRefused) {
  KitRun run = Kit("pci dump 01:02.3 00:00.2");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Parse(run.out).titles,
            (std::vector<std::string>{"01:02.3 0200: 1af4:1000", "00:00.2 0806: 1022:1451"}));

  run = Kit("pci dump 00:00.0 01:05.0");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("no function at 01:05.0"), std::string::npos) << run.err;

  run = Kit("--json pci dump 00:03.0 00:00.0");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json object = nlohmann::json::parse(run.out);
  ASSERT_EQ(object["functions"].size(), 2u);
  EXPECT_EQ(object["functions"][0]["function"], "00:03.0");
  EXPECT_EQ(object["functions"][0]["data"].get<std::string>().size(), 2u * 4096);
  EXPECT_EQ(object["functions"][1]["data"].get<std::string>().size(), 2u * 256);
}

TEST_F(KitPciDumpTest, WithoutAPathToTheExtendedSpaceAFunctionHasItsFirst256Bytes) {
  fs::create_directories(dir / "nowindow" / "C");
  std::ofstream(dir / "nowindow" / "board.toml") << DumpBoard(false);
  const KitRun run = Kit("nowindow", "pci dump 00:03.0");
  ASSERT_EQ(run.status, 0) << run.err;
  const Dump dump = Parse(run.out);
  ASSERT_EQ(dump.lines.size(), 1u);
  EXPECT_EQ(dump.lines[0].size(), 16u);
}

}  // namespace
