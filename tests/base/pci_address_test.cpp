#include "base/pci_address.h"

#include <gtest/gtest.h>

#include <string>

namespace trevlo::base {
namespace {

TEST(PciAddressText, OneGrammarWithAnyNumberOfDigitsAndAnOptionalZeroDomain) {
  struct Case {
    std::string text;
    bool valid;
    unsigned bus, device, function;
  };
  const Case cases[] = {
      {"00:1f.3", true, 0x00, 0x1F, 3},
      {"0000:00:1f.3", true, 0x00, 0x1F, 3},
      {"FF:1F.7", true, 0xFF, 0x1F, 7},
      {"0:1f.3", true, 0x00, 0x1F, 3},
      {"000:001f.03", true, 0x00, 0x1F, 3},
      {"0:00:00.0", true, 0, 0, 0},
      {"1:00:1f.3", false, 0, 0, 0},  // a domain other than 0
      {"100:00.0", false, 0, 0, 0},
      {"00:20.0", false, 0, 0, 0},
      {"00:1f.8", false, 0, 0, 0},
      {"00:1f", false, 0, 0, 0},
      {"001f.3", false, 0, 0, 0},
      {":1f.3", false, 0, 0, 0},
      {"00:.3", false, 0, 0, 0},
      {"00:1f.", false, 0, 0, 0},
      {"00:1f.3 ", false, 0, 0, 0},
      {"0:0:00:1f.3", false, 0, 0, 0},
      {"0x0:1f.3", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto address = ParsePciAddress(c.text);
    ASSERT_EQ(address.has_value(), c.valid) << c.text;
    if (!address)
      continue;
    EXPECT_EQ(address->bus().value, c.bus) << c.text;
    EXPECT_EQ(address->device().value, c.device) << c.text;
    EXPECT_EQ(address->function().value, c.function) << c.text;
  }
}

Bdf At(std::uint8_t bus, std::uint8_t device, std::uint8_t function) {
  return Bdf::Of(PciBus{bus}, PciDevice{device}, PciFunction{function});
}

TEST(PciAddressText, FormatsAsLspciWritesAndReadsBack) {
  EXPECT_EQ(FormatPciAddress(At(0, 0x1F, 3)), "00:1f.3");
  EXPECT_EQ(FormatPciAddress(At(0xAB, 2, 0)), "ab:02.0");
  const auto back = ParsePciAddress(FormatPciAddress(At(0xAB, 0x1C, 7)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bus().value, 0xAB);
  EXPECT_EQ(back->device().value, 0x1C);
  EXPECT_EQ(back->function().value, 7);
}

}  // namespace
}  // namespace trevlo::base
