#pragma once

#include "host/hardware_opt_in.h"
#include "host/system.h"

namespace trevlo::host {

// The system layer on the running Linux kernel and processor. It can only be made with a
// grant: nothing reaches this machine before the user has opted in.
class LinuxSystem final : public System {
 public:
  explicit LinuxSystem(const HardwareGrant& grant);

  unsigned EffectiveUserId() override;
  int PinToCpu(unsigned cpu) override;
  int Run(const std::vector<std::string>& argv) override;

  FileType TypeOf(const std::string& path) override;
  int ReadFile(const std::string& path, std::string& contents, std::size_t limit) override;
  int Open(const std::string& path, int flags, unsigned mode) override;
  int Close(int fd) override;
  long Read(int fd, void* buffer, std::size_t count) override;
  long Write(int fd, const void* bytes, std::size_t count) override;
  // Works at the given offset and leaves the descriptor's own file position alone.
  long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) override;
  long WriteAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset) override;
  int Ioctl(int fd, unsigned long request, void* argument) override;
  int Unlink(const std::string& path) override;

  void* MapShared(int fd, std::size_t length, std::uint64_t offset, int& error) override;
  void Unmap(void* address, std::size_t length) override;
  void* AllocateLocked(std::size_t length, int& error) override;
  // Takes the address and length that AllocateLocked worked with, since it unlocks and unmaps that
  // whole range.
  void FreeLocked(void* address, std::size_t length) override;

  int GrantPorts(std::uint16_t first, std::uint32_t count) override;
  int GrantAllPorts() override;
  std::uint32_t PortIn(std::uint16_t port, unsigned size) override;
  void PortOut(std::uint16_t port, unsigned size, std::uint32_t value) override;
  bool SmiOut(const platform::SmiTrigger& trigger, const volatile std::uint32_t* status) override;
  void Cpuid(platform::CpuRegisters& regs) override;

  void Sync() override;
  int Restart() override;
};

}  // namespace trevlo::host
