#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "host/access_log.h"
#include "host/ansi_console.h"
#include "host/dev_mem.h"
#include "host/efivarfs_transport.h"
#include "host/hardware_opt_in.h"
#include "host/host_bios.h"
#include "host/host_dos.h"
#include "host/host_options.h"
#include "host/host_processor.h"
#include "host/io_ports.h"
#include "host/msr_device.h"
#include "host/pagemap_low_memory.h"
#include "host/system.h"
#include "host/system_clock.h"
#include "platform/platform.h"

namespace trevlo::host {

// The seam on the real board this program runs on, under Linux as root.
class HostPlatform final : public platform::Platform {
 public:
  ~HostPlatform() override;

  platform::Ports& ports() override { return *ports_; }
  platform::PhysicalMemory& memory() override { return *memory_; }
  platform::Processor& processor() override { return *processor_; }
  platform::LowMemory& lowMemory() override { return *lowMemory_; }
  platform::Dos& dos() override { return *dos_; }
  platform::Console& console() override { return *console_; }
  platform::Bios& bios() override { return *bios_; }
  platform::Clock& clock() override { return clock_; }
  // The efivarfs transport when the user chose it, else nullptr (the SMI).
  platform::VariableTransport* variableTransport() override { return transport_.get(); }
  // The RSDP's address from the EFI system table (/sys/firmware/efi/systab), read when the
  // platform was opened for physical memory; nothing on a machine that started without UEFI.
  std::optional<std::uint64_t> FirmwareRsdpAddress() override { return rsdp_; }

  // This program's own path in DOS form on drive C ("C:\TOOLS\TREVLO"), the first argument
  // of the tool's run; empty when the executable does not lie on the drive.
  const std::string& programPath() const { return programPath_; }
  const DosDrive& drive() const { return dos_->drive(); }
  AccessLog& log() { return *log_; }
  const HostBios& hostBios() const { return *bios_; }

 private:
  friend class HostPlatformAssembly;  // OpenHostPlatform's steps
  HostPlatform() = default;

  std::unique_ptr<AccessLog> log_;
  std::unique_ptr<System> system_;
  std::unique_ptr<IoPorts> ports_;
  std::unique_ptr<DevMem> memory_;
  std::unique_ptr<MsrDevice> msr_;
  std::unique_ptr<PagemapLowMemory> lowMemory_;
  std::unique_ptr<HostProcessor> processor_;
  std::unique_ptr<HostDos> dos_;
  std::unique_ptr<platform::Console> console_;
  std::unique_ptr<HostBios> bios_;
  SystemClock clock_;
  std::unique_ptr<EfivarfsTransport> transport_;
  std::string programPath_;
  std::optional<std::uint64_t> rsdp_;
};

using SystemFactory = std::function<std::unique_ptr<System>(const HardwareGrant&)>;

// Opens the board this program runs on, in this order, failing at the first problem with
// one message:
//  1. the opt-in (HardwareOptIn): without it nothing at all is opened, and the message holds
//     what the command would have done (options.intent) and how to allow it;
//  2. what the kernel allows (CheckAvailability): root, no lockdown, then each method the
//     command needs, with the exact cause of a refusal;
//  3. the drive root and this program's DOS path;
//  4. the access methods themselves (ports opened, devices opened), still without reading
//     or writing any hardware.
// The system layer is made by `makeSystem` only once the opt-in is granted.
base::Result<std::unique_ptr<HostPlatform>> OpenHostPlatform(const HostOptions& options,
                                                             const HardwareOptIn& optIn,
                                                             const SystemFactory& makeSystem);

// The same on this machine: the opt-in from options.allowHardware and the environment
// variable TREVLO_ALLOW_HARDWARE, the system layer on the running kernel.
base::Result<std::unique_ptr<HostPlatform>> OpenHostPlatform(const HostOptions& options);

}  // namespace trevlo::host
