// The Linux backend's readers of the kernel's files: /proc/iomem, mountinfo and mounts,
// /proc/cmdline, /proc/self/status, the lockdown state, /sys/firmware/acpi/tables, a PCI
// function's config, the power supplies, the msr driver's allow_writes, a pending flash
// request in efivarfs, pagemap and the EFI system table's entries (where the run finds the
// RSDP on a UEFI machine), read as a readiness check (trevlo-kit doctor), the drive's choice
// and the RSDP's lookup read them. Every file lies in a scratch folder that stands for the root of
// the file system, read through the probe system, which reaches no device: nothing of the
// machine the target runs on is read or touched.
//
// Input: chunks (chunks.h), one a file in the order of kFiles; 0xFFFF leaves the file out;
// then a choice chunk: [0] bit 0 the check is for a run through efivarfs.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "check.h"
#include "chunks.h"
#include "host/access_log.h"
#include "host/access_methods.h"
#include "host/dos_drive.h"
#include "host/efi_systab.h"
#include "host/iomem_map.h"
#include "host/readiness_check.h"
#include "host/readiness_power.h"
#include "host/readiness_probe_system.h"
#include "temp_file.h"

namespace {

using namespace trevlo;
namespace fs = std::filesystem;

constexpr const char* kFiles[] = {
    "/proc/iomem",
    "/proc/self/mountinfo",
    "/proc/self/mounts",
    "/proc/cmdline",
    "/proc/self/status",
    "/sys/kernel/security/lockdown",
    "/sys/firmware/acpi/tables/FACP",
    "/sys/firmware/acpi/tables/RSDT",
    "/sys/bus/pci/devices/0000:00:00.0/config",
    "/sys/bus/pci/devices/0000:00:1f.0/config",
    "/sys/class/power_supply/BAT0/type",
    "/sys/class/power_supply/BAT0/status",
    "/sys/class/power_supply/BAT0/capacity",
    "/sys/class/power_supply/BAT0/scope",
    "/sys/class/power_supply/AC/type",
    "/sys/class/power_supply/AC/online",
    "/sys/module/msr/parameters/allow_writes",
    "/sys/firmware/efi/efivars/PelQvUtility-bbd1fc96-035d-41e6-a79c-7c5f9dac5108",
    "/proc/self/pagemap",
    "/dev/mem",
    "/sys/firmware/efi/systab",
};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

std::string Text(const fuzz::Chunk& chunk) {
  return chunk ? std::string(reinterpret_cast<const char*>(chunk->data()), chunk->size())
               : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<fuzz::Chunk> pieces = fuzz::DecodeChunks(std::span(data, size), kFileCount + 1);
  const fs::path root = fuzz::ScratchFolder() / "root";
  std::error_code error;
  fs::remove_all(root, error);
  for (std::size_t i = 0; i < kFileCount; ++i) {
    if (!pieces[i])
      continue;
    const fs::path file = root / std::string(kFiles[i]).substr(1);
    fs::create_directories(file.parent_path(), error);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pieces[i]->data()),
               static_cast<std::streamsize>(pieces[i]->size()));
  }
  const std::string choices = Text(pieces[kFileCount]);

  // The pure readers on the texts themselves.
  for (const host::IomemRegion& region : host::ParseIomem(Text(pieces[0])))
    fuzz::Check(region.first <= region.last);
  const std::string mountInfo = Text(pieces[1]);
  host::ParseMountInfo(mountInfo);
  (void)host::DosDrive::Choose("", true, mountInfo, "/mnt/usb/tools");
  const std::string systab = Text(pieces[kFileCount - 1]);
  // An address comes only from an ACPI line.
  if (host::RsdpFromSystab(systab).has_value())
    fuzz::Check(systab.find("ACPI") != std::string::npos);

  // The readiness check, every requirement of it, through the probe system below the root.
  host::ProbeSystem system(std::nullopt);
  host::AccessLog log(nullptr);
  host::ProbeContext context(system, root.string(), log);
  host::ReadinessOptions options;
  options.efivarfs = !choices.empty() && (choices[0] & 1) != 0;
  options.makersVendorId = 0x1AF4;
  const std::vector<host::ReadinessItem> items = host::CheckReadiness(context, options);
  fuzz::Check(!items.empty());
  for (const host::ReadinessItem& item : items)
    host::ReadinessLine(item);
  host::RunAllowed(items);
  host::CheckPowerSupply(context);
  host::PendingFlashRequest(context);
  return 0;
}
