// The console, the restart, the clock and /proc/iomem.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "fake_system.h"
#include "host/ansi_console.h"
#include "host/host_bios.h"
#include "host/iomem_map.h"

namespace trevlo::host::testing {
namespace {

using ::testing::ElementsAre;

// PC colours have blue in bit 0 and red in bit 2, ANSI the other way round, so 1 becomes 34 and 4
// becomes 31. Bit 3 is brightness and moves the text to the 90s: 14 is 8 + 6 and gives 93. Grey on
// black, 7 on 0, is the plain reset.
TEST(AnsiConsoleTest, PcColoursBecomeAnsiSequencesBeforeTheNextText) {
  struct Case {
    std::uint8_t text, back;
    const char* sequence;
  } const cases[] = {
      {7, 0, "\x1b[0m"},       {14, 0, "\x1b[0;93;40m"}, {15, 1, "\x1b[0;97;44m"},
      {1, 0, "\x1b[0;34;40m"}, {4, 7, "\x1b[0;31;47m"},  {12, 4, "\x1b[0;91;41m"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnsiConsole::Sequence(c.text, c.back), c.sequence);

  std::string screen;
  {
    // The block ends the console before the output is compared. The colour is still 12 after the
    // "!", so the closing reset in the expected text comes from the destructor.
    AnsiConsole console([&](std::string_view text) { screen += text; }, true);
    console.SetTextColour(14);
    EXPECT_EQ(screen, "");  // nothing until there is text
    console.Write("Trevlo v1.0.10 - ");
    console.SetTextColour(7);
    console.Write("\n\r");
    console.Write("done");
    console.SetTextColour(12);
    console.Write("!");
  }
  EXPECT_EQ(screen, "\x1b[0;93;40mTrevlo v1.0.10 - \x1b[0m\n\rdone\x1b[0;91;40m!\x1b[0m");

  std::string plain;
  // With false no sequences are written, though the colour is still remembered.
  AnsiConsole file([&](std::string_view text) { plain += text; }, false);
  file.SetTextColour(14);
  file.Write("Set Varible Fail !!\n\r");
  EXPECT_EQ(plain, "Set Varible Fail !!\n\r");
  EXPECT_EQ(file.TextColour(), 14);
}

TEST(HostBiosTest, TheRestartSelectsWarmModeSyncsAndReportsARefusal) {
  TempDir temp;
  const std::string mode = temp.Write("reboot/mode", "cold\n");
  FakeSystem system;
  AccessLog log{nullptr};
  HostBios bios(system, log, mode);
  EXPECT_FALSE(bios.PushKeystroke(0x1C0D));
  bios.WarmRestart();  // the fake kernel refuses (EPERM)
  std::vector<std::string> order;
  for (const std::string& call : system.calls) {
    // Keeps only the calls that change something, cut to their first word, so other calls in
    // between do not matter.
    if (call.rfind("Write", 0) == 0 || call == "Sync" || call == "Restart")
      order.push_back(call.substr(0, call.find(' ')));
  }
  // The first Write selects the mode and the last puts the old one back after the refusal. Sync
  // has to come before Restart, since a restart that succeeds does not return.
  EXPECT_THAT(order, ElementsAre("Write", "Sync", "Restart", "Write"));
  EXPECT_TRUE(bios.restartAsked());
  EXPECT_EQ(bios.restartFailure(),
            "the kernel refused to restart the machine (reboot: Operation not permitted)");
  std::ifstream in(mode);
  std::string restored;
  in >> restored;
  EXPECT_EQ(restored, "cold");  // the kernel's mode is put back when it stays up
}

TEST(IomemTest, TheRegionsTheToolReadsAreTheWindowAndTheAcpiAreasBelow4GiB) {
  const auto regions = ParseIomem(
      "00000000-00000fff : Reserved\n"
      "00100000-1ffdefff : System RAM\n"
      "  11600000-12401d31 : Kernel code\n"
      "1f76c000-1f77dfff : ACPI Tables\n"
      "1f77e000-1f7fdfff : ACPI Non-volatile Storage\n"
      "b0000000-bfffffff : PCI MMCONFIG 0000 [bus 00-ff]\n"
      "  b0000000-bfffffff : Reserved\n"
      "not a line\n"
      "100000000-8ffffffff : PCI Bus 0000:00\n"
      "  300000000-300000fff : ACPI Tables\n");
  // Ten lines went in; the one that is no region is dropped.
  ASSERT_EQ(regions.size(), 9u);
  EXPECT_EQ(regions[2].depth, 1);
  EXPECT_EQ(regions[2].first, 0x11600000u);
  EXPECT_EQ(regions[2].name, "Kernel code");
  std::vector<std::string> names;
  for (const IomemRegion& region : RegionsTheToolReads(regions))
    names.push_back(region.name);
  // "ACPI Tables" appears once, because the second region of that name starts at 0x300000000,
  // above 4 GiB.
  EXPECT_THAT(names, ElementsAre("ACPI Tables", "ACPI Non-volatile Storage",
                                 "PCI MMCONFIG 0000 [bus 00-ff]"));
}

}  // namespace
}  // namespace trevlo::host::testing
