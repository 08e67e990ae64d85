#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/processor.h"

namespace trevlo::host {

enum class FileType { kMissing, kRegular, kDirectory, kCharacterDevice, kOther };

// Everything the Linux backend asks of the kernel and the processor, in one place: file
// and device access, mappings, I/O privilege and the in/out instructions, CPUID, locked
// pages and the restart. The backend's access methods and availability checks reach the
// machine only through this layer, so that tests can put a recording fake in its place.
//
// Results follow the system calls: a count or descriptor, or the negated errno.
class System {
 public:
  virtual ~System() = default;

  // Process.
  virtual unsigned EffectiveUserId() = 0;
  // Keeps this process on one processor (sched_setaffinity).
  virtual int PinToCpu(unsigned cpu) = 0;
  // Runs a program with arguments and waits for it; its exit status, or -errno.
  virtual int Run(const std::vector<std::string>& argv) = 0;

  // Files.
  virtual FileType TypeOf(const std::string& path) = 0;
  // A small text file whole (files under /proc and /sys), at most `limit` bytes.
  virtual int ReadFile(const std::string& path, std::string& contents, std::size_t limit) = 0;
  virtual int Open(const std::string& path, int flags, unsigned mode) = 0;
  virtual int Close(int fd) = 0;
  virtual long Read(int fd, void* buffer, std::size_t count) = 0;
  virtual long Write(int fd, const void* bytes, std::size_t count) = 0;
  virtual long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) = 0;
  virtual long WriteAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual int Unlink(const std::string& path) = 0;

  // A shared read/write mapping of `length` bytes of an open file at `offset` (a page
  // multiple); nullptr with `error` set to the errno when refused.
  virtual void* MapShared(int fd, std::size_t length, std::uint64_t offset, int& error) = 0;
  virtual void Unmap(void* address, std::size_t length) = 0;

  // Anonymous zero-filled memory, locked in RAM; nullptr with `error` when refused.
  virtual void* AllocateLocked(std::size_t length, int& error) = 0;
  virtual void FreeLocked(void* address, std::size_t length) = 0;

  // I/O privilege: ioperm for `count` ports from `first`, or iopl(3) for all of them.
  virtual int GrantPorts(std::uint16_t first, std::uint32_t count) = 0;
  virtual int GrantAllPorts() = 0;
  // One in or out instruction of `size` bytes (1, 2 or 4).
  virtual std::uint32_t PortIn(std::uint16_t port, unsigned size) = 0;
  virtual void PortOut(std::uint16_t port, unsigned size, std::uint32_t value) = 0;
  // OUT DX, AL with EAX, EBX, ESI and DX loaded as given, then, in the same instruction
  // sequence with EBX and ESI still loaded, up to kSmiAnswerPolls looks at `status` (the
  // call block's CommandStatus as this process maps it; none: no look) until it differs
  // from the function code in EAX: a processor that takes the SMI a few instructions after
  // the OUT (an emulator) still finds the registers as they were at the OUT. On real
  // hardware the first look sees the answer. True when the status changed (or was not
  // looked at); false when it still held the function code after the last look.
  static constexpr std::uint32_t kSmiAnswerPolls = 1u << 20;
  virtual bool SmiOut(const platform::SmiTrigger& trigger,
                      const volatile std::uint32_t* status) = 0;
  virtual void Cpuid(platform::CpuRegisters& regs) = 0;

  // Flushes the file systems, then asks the kernel to restart the machine; returns only
  // when the kernel refused (-errno).
  virtual void Sync() = 0;
  virtual int Restart() = 0;
};

}  // namespace trevlo::host
