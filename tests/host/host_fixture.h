#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>

#include "fake_system.h"
#include "formats/little_endian.h"
#include "host/host_platform.h"

namespace trevlo::host::testing {

// A machine that gives everything the tool needs, as a fixture tree of /proc, /sys and /dev
// files below a temporary directory and a fake system layer; tests break one part of it.
struct HealthyMachine {
  TempDir root;
  std::unique_ptr<FakeSystem> system = std::make_unique<FakeSystem>();
  FakeSystem* fake = system.get();
  HostOptions options;
  std::ostringstream verbose;

  static constexpr const char* kIomem =
      "00000000-00000fff : Reserved\n"
      "00001000-0009fbff : System RAM\n"
      "000f0000-000fffff : Reserved\n"
      "  000f0000-000fffff : System ROM\n"
      "00100000-1ffdefff : System RAM\n"
      "1ffdf000-1fffffff : Reserved\n"
      "b0000000-bfffffff : PCI MMCONFIG 0000 [bus 00-ff]\n"
      "  b0000000-bfffffff : Reserved\n"
      "fec00000-fec003ff : IOAPIC 0\n";

  HealthyMachine() {
    const std::string r = root.path();
    root.Write("proc/iomem", kIomem);
    root.Write("proc/self/pagemap", "");
    root.Write("sys/kernel/security/lockdown", "[none] integrity confidentiality\n");
    root.Write("sys/module/msr/parameters/allow_writes", "default\n");
    root.Write("sys/kernel/reboot/mode", "cold\n");
    const std::string drive = root.Mkdir("drive");
    root.Write("drive/TREVLO.EXE", "MZ");
    root.Write("proc/self/mountinfo",
               "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
               "40 22 8:17 / " +
                   drive + " rw,relatime - vfat /dev/sdb1 rw\n");
    fake->types[r + "/dev/mem"] = FileType::kCharacterDevice;
    fake->types[r + "/dev/cpu/0/msr"] = FileType::kCharacterDevice;
    fake->memPath = r + "/dev/mem";
    fake->msrPath = r + "/dev/cpu/0/msr";
    fake->pagemapPath = r + "/proc/self/pagemap";
    options.systemRoot = r;
    options.currentDirectory = drive;
    options.executable = drive + "/TREVLO.EXE";
    options.intent = "This would flash the board.";
    options.verbose = true;
    options.log = &verbose;
  }

  // Opens the platform with the opt-in given, on the fake system: the platform, or nullptr
  // with the refusal in `error`.
  std::unique_ptr<HostPlatform> Open(std::string& error, bool optIn = true) {
    bool made = false;
    auto platform =
        OpenHostPlatform(options, HardwareOptIn::Decide(optIn, nullptr), [&](const HardwareGrant&) {
          made = true;
          return std::make_unique<SystemProxy>(*fake);
        });
    systemMade = made;
    error = platform.error();
    return platform ? std::move(*platform) : nullptr;
  }
  bool systemMade = false;
};

// Where OVMF leaves its ACPI tables (the EFI system table names the RSDP): an ACPI 2.0 RSDP,
// an RSDT with one entry and a FADT whose SMI command port is 0xB2, in the fake's memory.
constexpr std::uint64_t kEfiRsdpAt = 0x1EB7E014;
constexpr std::uint32_t kEfiRsdtAt = 0x1EB7D000;
constexpr std::uint32_t kEfiFadtAt = 0x1EB7C000;
inline void PlaceEfiAcpiTables(FakeSystem& fake) {
  const auto page = [&](std::uint64_t address) -> std::array<std::uint8_t, 4096>& {
    return fake.physical[address / 4096];
  };
  std::array<std::uint8_t, 36> rsdp{};
  std::copy_n("RSD PTR ", 8, rsdp.begin());
  rsdp[15] = 2;
  formats::StoreLe32(rsdp, 16, kEfiRsdtAt);
  formats::StoreLe32(rsdp, 20, 36);
  rsdp[8] = static_cast<std::uint8_t>(0x100 -
                                      std::accumulate(rsdp.begin(), rsdp.begin() + 20, 0u) % 0x100);
  std::copy(rsdp.begin(), rsdp.end(), page(kEfiRsdpAt).begin() + kEfiRsdpAt % 4096);
  auto& rsdt = page(kEfiRsdtAt);
  std::copy_n("RSDT", 4, rsdt.begin());
  formats::StoreLe32(rsdt, 4, 40);
  formats::StoreLe32(rsdt, 36, kEfiFadtAt);
  auto& fadt = page(kEfiFadtAt);
  std::copy_n("FACP", 4, fadt.begin());
  formats::StoreLe32(fadt, 4, 116);
  formats::StoreLe32(fadt, 48, 0xB2);
}

}  // namespace trevlo::host::testing
