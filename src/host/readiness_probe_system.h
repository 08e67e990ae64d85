#pragma once

#include <optional>

#include "host/hardware_opt_in.h"
#include "host/system.h"

namespace trevlo::host {

// The system layer of a readiness check on the running kernel: it reads files and asks the
// kernel's permission for /dev/mem pages, and reaches nothing. Made without the opt-in, it
// runs no program (no modprobe), takes no I/O privilege, makes no in/out, SMI, MSR access or
// restart, writes nothing and reads no device (ReadAt on a device needs the grant). A
// mapping it makes has no access (PROT_NONE): the kernel checks the range as for any
// mapping, and the page can be neither read nor written.
class ProbeSystem final : public System {
 public:
  // `grant`: with it, ReadAt reads devices too (the firmware area through /dev/mem).
  explicit ProbeSystem(std::optional<HardwareGrant> grant) : grant_(grant) {}

  unsigned EffectiveUserId() override;
  int PinToCpu(unsigned cpu) override;
  int Run(const std::vector<std::string>& argv) override;

  FileType TypeOf(const std::string& path) override;
  int ReadFile(const std::string& path, std::string& contents, std::size_t limit) override;
  // Every file read-only, whatever `flags` ask; only O_SYNC is kept (it decides how the
  // kernel would map a /dev/mem page).
  int Open(const std::string& path, int flags, unsigned mode) override;
  int Close(int fd) override;
  long Read(int fd, void* buffer, std::size_t count) override;
  long Write(int fd, const void* bytes, std::size_t count) override;
  long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) override;
  long WriteAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset) override;
  int Ioctl(int fd, unsigned long request, void* argument) override;
  int Unlink(const std::string& path) override;

  void* MapShared(int fd, std::size_t length, std::uint64_t offset, int& error) override;
  void Unmap(void* address, std::size_t length) override;
  void* AllocateLocked(std::size_t length, int& error) override;
  void FreeLocked(void* address, std::size_t length) override;

  int GrantPorts(std::uint16_t first, std::uint32_t count) override;
  int GrantAllPorts() override;
  std::uint32_t PortIn(std::uint16_t port, unsigned size) override;
  void PortOut(std::uint16_t port, unsigned size, std::uint32_t value) override;
  bool SmiOut(const platform::SmiTrigger& trigger, const volatile std::uint32_t* status) override;
  void Cpuid(platform::CpuRegisters& regs) override;

  void Sync() override;
  int Restart() override;

 private:
  std::optional<HardwareGrant> grant_;
};

}  // namespace trevlo::host
