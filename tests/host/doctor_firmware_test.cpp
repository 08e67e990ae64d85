// trevlo-kit doctor with the opt-in, on a machine laid out as stock OVMF lays it out: the run's
// own ACPI search finds the RSDP through the EFI system table, every table page the walk reads
// is checked, and one read-only call tells whether an SMI handler answers.
#include <gtest/gtest.h>

#include <map>
#include <numeric>

#include "formats/little_endian.h"
#include "host/readiness_check.h"
#include "host_fixture.h"
#include "trevlo-kit/doctor_firmware.h"

namespace trevlo::host::testing {
namespace {

using Status = ReadinessItem::Status;

constexpr std::uint64_t kRsdpAt = kEfiRsdpAt;
constexpr std::uint32_t kFadtAt = kEfiFadtAt;

// The machine of the backend's fixture, with OVMF's tables in ACPI reclaim memory that
// /proc/iomem does not name, and no RSDP in 0xE0000-0xFFFFF.
struct OvmfMachine : HealthyMachine {
  OvmfMachine() {
    root.Write("sys/firmware/efi/systab", "ACPI20=0x1eb7e014\nACPI=0x1eb7e000\n");
    root.Write("proc/iomem",
               "00000000-00000fff : Reserved\n"
               "00001000-0009fbff : System RAM\n"
               "00100000-1eb7bfff : System RAM\n"
               "b0000000-bfffffff : PCI MMCONFIG 0000 [bus 00-ff]\n");
    PlaceEfiAcpiTables(*fake);
    fake->frames = {0x5000, 0x5001, 0x5002};  // the SMI buffers' pages: block, name, data
  }
  std::array<std::uint8_t, 4096>& Page(std::uint64_t address) {
    auto& page = fake->physical[address / 4096];
    return page;
  }

  // Doctor's check with the opt-in, the run's firmware code on this machine's backend.
  std::vector<ReadinessItem> Check() {
    AccessLog log{nullptr};
    ProbeContext context{*fake, root.path(), log};
    ReadinessOptions readiness;
    readiness.optedIn = true;
    readiness.makersVendorId = 0x1AF4;
    readiness.findFirmware = [this] {
      std::string error;
      platform = Open(error);
      if (!platform) {
        FirmwareFindings findings;
        findings.notMade = error;
        return findings;
      }
      return kit::FindFirmware(*platform, true);
    };
    return CheckReadiness(context, readiness);
  }
  std::unique_ptr<HostPlatform> platform;
};

std::map<std::string, const ReadinessItem*> ByLabel(const std::vector<ReadinessItem>& items) {
  std::map<std::string, const ReadinessItem*> byLabel;
  for (const ReadinessItem& item : items)
    byLabel.emplace(item.label, &item);
  return byLabel;
}

TEST(DoctorFirmware, OnStockOvmfTheTablesAreFoundAndTheMissingHandlerNamed) {
  OvmfMachine machine;
  const std::vector<ReadinessItem> items = machine.Check();
  const auto lines = ByLabel(items);
  ASSERT_TRUE(lines.count("ACPI tables"));
  EXPECT_EQ(ReadinessLine(*lines.at("ACPI tables")),
            "ACPI tables: ok (RSDP at 0x1EB7E014 through the EFI system table; the walk lists "
            "RSDT, FACP, ????, ???"
            "?)");  // the FADT names no FACS and no DSDT: 0
  EXPECT_EQ(ReadinessLine(*lines.at("SMI port")), "SMI port: ok (0x00B2)");
  EXPECT_EQ(lines.at("SMI handler")->status, Status::kMissing);
  EXPECT_NE(lines.at("SMI handler")->detail.find("no handler answers the call"), std::string::npos);
  EXPECT_NE(lines.at("SMI handler")->detail.find("left its status field at 0x01EF"),
            std::string::npos);
  EXPECT_FALSE(RunAllowed(items));
  // The pages the run reads: the RSDP, the RSDT and the FADT whole, the headers of the FACS
  // and DSDT the FADT names (0 here); each asked of the kernel.
  for (const char* label :
       {"/dev/mem 0x1EB7E014-0x1EB7E037 (RSDP)", "/dev/mem 0x1EB7D000-0x1EB7D027 (ACPI RSDT)",
        "/dev/mem 0x1EB7C000-0x1EB7C073 (ACPI FACP)"}) {
    ASSERT_TRUE(lines.count(label)) << label;
    EXPECT_EQ(lines.at(label)->status, Status::kOk) << label;
  }
  ASSERT_EQ(machine.fake->smis.size(), 1u);       // one call
  EXPECT_EQ(machine.fake->smis[0].eax, 0x01EFu);  // a read
}

TEST(DoctorFirmware, AHandlerThatAnswersIsOkAndARefusedTablePageIsNamed) {
  {
    OvmfMachine machine;
    machine.fake->onSmi = [](const platform::SmiTrigger&, std::uint32_t* status) {
      *status = 0x0E00;
    };
    const auto items = machine.Check();
    EXPECT_EQ(ReadinessLine(*ByLabel(items).at("SMI handler")),
              "SMI handler: ok (answers: a read-only GetVariable of PelQvUtility gave "
              "EFI_NOT_FOUND)");
  }
  {
    // STRICT_DEVMEM holds the FADT's page busy: the run cannot read it, and doctor says where.
    OvmfMachine machine;
    machine.fake->mapErrors[kFadtAt / 4096] = EPERM;
    machine.fake->readErrors[kFadtAt / 4096] = EPERM;
    const auto items = machine.Check();
    const ReadinessItem* fadt = nullptr;
    for (const ReadinessItem& item : items) {
      if (item.check == "devmem_range" && item.first == kFadtAt)
        fadt = &item;
    }
    ASSERT_NE(fadt, nullptr);
    EXPECT_EQ(fadt->status, Status::kMissing);
    EXPECT_NE(fadt->detail.find("refuses /dev/mem access at 0x1EB7C000"), std::string::npos);
    EXPECT_EQ(ByLabel(items).at("SMI port")->status, Status::kMissing);
    EXPECT_TRUE(machine.fake->smis.empty());
  }
  {
    // No RSDP anywhere the run looks.
    OvmfMachine machine;
    machine.Page(kRsdpAt).fill(0);
    const auto items = machine.Check();
    EXPECT_EQ(ReadinessLine(*ByLabel(items).at("ACPI tables")),
              "ACPI tables: missing: the run finds no RSDP: none with a valid checksum in "
              "0xE0000-0xFFFFF, and none at 0x1EB7E014, where the EFI system table names it, so "
              "it cannot find the SMI command port");
    EXPECT_EQ(ByLabel(items).at("SMI handler")->status, Status::kNote);
  }
}

}  // namespace
}  // namespace trevlo::host::testing
