#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/system.h"
#include "support/temp_dir.h"

namespace trevlo::host::testing {

// A system layer that reaches nothing: every call is written to a journal, devices are
// simulated, and plain files (fixture trees, efivarfs stand-ins) are the real ones below
// the test's temporary directory.
class FakeSystem final : public System {
 public:
  FakeSystem();
  ~FakeSystem() override;

  // The journal: one line per call, such as "GrantPorts 0x0cf8 8" or "Open /x/dev/mem".
  std::vector<std::string> calls;
  // True when a call that reaches hardware or changes the machine was made: port
  // instructions, the SMI, reads and writes of the memory device, MSR accesses, the restart.
  // (Asking for permissions, opening devices and mapping pages touch nothing.)
  bool TouchedHardware() const;

  unsigned euid = 0;
  // Types reported for paths before the real file system is asked (devices, mainly).
  std::map<std::string, FileType> types;
  // Called by Run (modprobe); its status.
  std::function<int(const std::vector<std::string>&)> onRun = [](auto&) { return 1; };

  // Paths opened as simulated devices.
  std::string memPath, msrPath, pagemapPath;
  // Open of this path fails with this errno (a locked-down kernel's EPERM for /dev/mem).
  std::map<std::string, int> openErrors;

  // Physical memory behind the memory device: pages that exist; errors by page number.
  std::map<std::uint64_t, std::array<std::uint8_t, 4096>> physical;
  std::map<std::uint64_t, int> mapErrors;          // MapShared of the page fails with this errno
  std::map<std::uint64_t, int> uncachedMapErrors;  // only uncached (O_SYNC) mappings fail
  std::map<std::uint64_t, int> readErrors;  // ReadAt/WriteAt of the page fail with this errno
  int liveMappings = 0;

  // MSRs: values by number; a fault set; the ioctl's answer when not 0 (-ENOTTY, ...).
  std::map<std::uint32_t, std::uint64_t> msrs;
  std::set<std::uint32_t> faultingMsrs;
  int msrIoctlError = 0;
  std::vector<std::array<std::uint32_t, 8>> msrBlocks;  // register blocks handed to the driver

  // Locked pages: the physical frames handed out in turn, page by page in each allocation
  // (the last one repeats).
  std::vector<std::uint64_t> frames{0x1234};
  std::map<std::uintptr_t, std::uint64_t> pageFrames;  // virtual page -> frame
  int liveLockedPages = 0;                             // allocations not yet freed

  // Ports. ioperm is refused (EINVAL) for ranges that pass the end of the kernel's port
  // bitmap: 65,536 ports, or 0x400 on kernels before 2.6.8.
  std::uint32_t iopermPorts = 0x10000;
  int grantPortsError = 0;
  int grantAllError = 0;
  std::map<std::uint16_t, std::uint32_t> portValues;
  std::vector<std::string> portLog;
  std::vector<platform::SmiTrigger> smis;
  // Stands for the firmware's handler: called at each SMI with the status field as this
  // process maps it (the call block's CommandStatus), which it may answer in.
  std::function<void(const platform::SmiTrigger&, std::uint32_t* status)> onSmi;

  // Efivarfs stand-in: flags of files (the immutable flag), and write failures by path.
  // A file created below `efivarsDirectory` is made immutable at once, as the kernel makes
  // every new variable's file; an immutable file cannot be opened for writing nor removed.
  std::string efivarsDirectory;
  std::map<std::string, int> fileFlags;
  std::map<std::string, int> writeErrors;  // Write to a file opened at this path fails
  std::vector<std::size_t> writeSizes;

  int restartResult = -EPERM;

  unsigned EffectiveUserId() override;
  int PinToCpu(unsigned cpu) override;
  int Run(const std::vector<std::string>& argv) override;
  FileType TypeOf(const std::string& path) override;
  int ReadFile(const std::string& path, std::string& contents, std::size_t limit) override;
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
  enum class Kind { kMem, kMsr, kPagemap, kFile };
  struct Open_ {
    Kind kind;
    int realFd;
    std::string path;
    bool sync = false;
  };
  std::map<int, Open_> open_;
  int nextFd_ = 100;
  std::map<void*, std::uint64_t> mappings_;  // mapping -> physical page number
  std::size_t nextFrame_ = 0;
};

// Hands every call to a system the test keeps, so that the fake outlives the platform that
// was given this proxy.
class SystemProxy final : public System {
 public:
  explicit SystemProxy(System& system) : target(system) {}
  unsigned EffectiveUserId() override { return target.EffectiveUserId(); }
  int PinToCpu(unsigned cpu) override { return target.PinToCpu(cpu); }
  int Run(const std::vector<std::string>& argv) override { return target.Run(argv); }
  FileType TypeOf(const std::string& path) override { return target.TypeOf(path); }
  int ReadFile(const std::string& path, std::string& contents, std::size_t limit) override {
    return target.ReadFile(path, contents, limit);
  }
  int Open(const std::string& path, int flags, unsigned mode) override {
    return target.Open(path, flags, mode);
  }
  int Close(int fd) override { return target.Close(fd); }
  long Read(int fd, void* buffer, std::size_t count) override {
    return target.Read(fd, buffer, count);
  }
  long Write(int fd, const void* bytes, std::size_t count) override {
    return target.Write(fd, bytes, count);
  }
  long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) override {
    return target.ReadAt(fd, buffer, count, offset);
  }
  long WriteAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset) override {
    return target.WriteAt(fd, bytes, count, offset);
  }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    return target.Ioctl(fd, request, argument);
  }
  int Unlink(const std::string& path) override { return target.Unlink(path); }
  void* MapShared(int fd, std::size_t length, std::uint64_t offset, int& error) override {
    return target.MapShared(fd, length, offset, error);
  }
  void Unmap(void* address, std::size_t length) override { target.Unmap(address, length); }
  void* AllocateLocked(std::size_t length, int& error) override {
    return target.AllocateLocked(length, error);
  }
  void FreeLocked(void* address, std::size_t length) override {
    target.FreeLocked(address, length);
  }
  int GrantPorts(std::uint16_t first, std::uint32_t count) override {
    return target.GrantPorts(first, count);
  }
  int GrantAllPorts() override { return target.GrantAllPorts(); }
  std::uint32_t PortIn(std::uint16_t port, unsigned size) override {
    return target.PortIn(port, size);
  }
  void PortOut(std::uint16_t port, unsigned size, std::uint32_t value) override {
    target.PortOut(port, size, value);
  }
  bool SmiOut(const platform::SmiTrigger& trigger, const volatile std::uint32_t* status) override {
    return target.SmiOut(trigger, status);
  }
  void Cpuid(platform::CpuRegisters& regs) override { target.Cpuid(regs); }
  void Sync() override { target.Sync(); }
  int Restart() override { return target.Restart(); }

 private:
  System& target;
};

// The shared temporary folder with its path as text, as the host's paths are.
class TempDir : public test_support::TempDir {
 public:
  std::string path() const { return test_support::TempDir::path().string(); }
};

}  // namespace trevlo::host::testing
