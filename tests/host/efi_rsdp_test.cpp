// Where a UEFI machine keeps its RSDP: the kernel's view of the EFI system table, and the
// system's ACPI search through the Linux backend on a machine whose legacy area holds none.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "firmware/acpi_tables.h"
#include "firmware/variable_service.h"
#include "formats/little_endian.h"
#include "host/efi_systab.h"
#include "host_fixture.h"

namespace trevlo::host::testing {
namespace {

TEST(EfiSystabTest, TheAcpi20EntryElseTheAcpi10Entry) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> rsdp;
  } cases[] = {
      {"MPS=0xfc000\nACPI20=0x1eb7e014\nACPI=0x1eb7e000\nSMBIOS=0x1eb9f000\n", 0x1eb7e014},
      {"ACPI=0x000F6A20\nSMBIOS=0xf5a10\n", 0xF6A20},
      {"SMBIOS=0xf5a10\n", std::nullopt},
      {"ACPI20=0x1eb7e014", std::nullopt},     // cut short at the read's bound
      {"ACPI20=1eb7e014\nACPI=0x10\n", 0x10},  // an ACPI 2.0 line not in the kernel's form
      {"ACPI20=0x1eb7e0 14\n", std::nullopt},
      {"ACPI20=0x\n", std::nullopt},
      {"ACPI20=0x10000000000000000\n", std::nullopt},  // 17 digits
      {"XACPI20=0x10\nACPI2=0x20\n", std::nullopt},
      {"ACPI20=0x100000000\n", 0x100000000ull},  // above 4 GiB: the search passes it over
  };
  for (const auto& c : cases)
    EXPECT_EQ(RsdpFromSystab(c.text), c.rsdp) << c.text;
}

// OVMF's layout: the RSDP in ACPI reclaim memory high below 4 GiB, nothing in 0xE0000-0xFFFFF.
TEST(EfiRsdpTest, TheRunFindsTheRsdpTheEfiTableNamesAndItsSmiPort) {
  constexpr std::uint64_t kRsdpAt = kEfiRsdpAt;
  for (const bool uefi : {true, false}) {
    SCOPED_TRACE(uefi ? "UEFI" : "no UEFI");
    HealthyMachine machine;
    if (uefi)
      machine.root.Write("sys/firmware/efi/systab", "ACPI20=0x1eb7e014\nACPI=0x1eb7e000\n");
    PlaceEfiAcpiTables(*machine.fake);

    std::string error;
    const auto platform = machine.Open(error);
    ASSERT_NE(platform, nullptr) << error;
    EXPECT_EQ(platform->FirmwareRsdpAddress(),
              uefi ? std::optional<std::uint64_t>(kRsdpAt) : std::nullopt);
    hw::HardwareAccess hardware(*platform, hw::HardwareAccess::SetUp::kReadOnly,
                                hw::SetUpParts{false, false});
    EXPECT_EQ(firmware::VariableService::ReadSmiCommandPort(hardware),
              uefi ? std::optional<std::uint16_t>(0xB2) : std::nullopt);
    EXPECT_EQ(machine.verbose.str().find("The EFI system table gives the RSDP at 0x1EB7E014") !=
                  std::string::npos,
              uefi)
        << machine.verbose.str();
  }
}

}  // namespace
}  // namespace trevlo::host::testing
