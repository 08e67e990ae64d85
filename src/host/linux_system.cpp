#include "host/linux_system.h"

#include <cpuid.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "host/posix_calls.h"

#if !defined(__x86_64__)
#error "The Linux backend drives x86 hardware and builds for x86-64 only"
#endif

extern char** environ;

namespace trevlo::host {

LinuxSystem::LinuxSystem(const HardwareGrant&) {}

unsigned LinuxSystem::EffectiveUserId() {
  return static_cast<unsigned>(geteuid());
}

// Process id 0 means the calling thread, so other threads already running keep their own CPU
// masks.
int LinuxSystem::PinToCpu(unsigned cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return static_cast<int>(CallResult(sched_setaffinity(0, sizeof set, &set)));
}

// Waits for the program and returns its exit code, or 128 plus the signal number that ended it:
// signal 9 gives 137. A negative errno means it could not be started or waited for.
int LinuxSystem::Run(const std::vector<std::string>& argv) {
  if (argv.empty())
    return -EINVAL;
  std::vector<char*> args;
  // The pointers borrow the strings in `argv`, which outlive the call; the cast is there because
  // the spawn call takes non-const pointers.
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  // posix_spawnp returns the error number itself instead of setting errno.
  if (spawned != 0)
    return -spawned;
  int status = 0;
  // A signal handled here can interrupt the wait while the child still runs, so the wait is taken
  // up again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return -errno;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

FileType LinuxSystem::TypeOf(const std::string& path) {
  return TypeOfPath(path);
}

int LinuxSystem::ReadFile(const std::string& path, std::string& contents, std::size_t limit) {
  contents.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -errno;
  const int result = ReadUpTo(fd, contents, limit);
  close(fd);
  return result;
}

int LinuxSystem::Open(const std::string& path, int flags, unsigned mode) {
  // O_CLOEXEC keeps device descriptors from being inherited by the programs that Run starts.
  return static_cast<int>(
      CallResult(open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode))));
}

int LinuxSystem::Close(int fd) {
  return static_cast<int>(CallResult(close(fd)));
}

long LinuxSystem::Read(int fd, void* buffer, std::size_t count) {
  return CallResult(read(fd, buffer, count));
}

long LinuxSystem::Write(int fd, const void* bytes, std::size_t count) {
  return CallResult(write(fd, bytes, count));
}

long LinuxSystem::ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
  return CallResult(pread(fd, buffer, count, static_cast<off_t>(offset)));
}

long LinuxSystem::WriteAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset) {
  return CallResult(pwrite(fd, bytes, count, static_cast<off_t>(offset)));
}

int LinuxSystem::Ioctl(int fd, unsigned long request, void* argument) {
  return static_cast<int>(CallResult(ioctl(fd, request, argument)));
}

int LinuxSystem::Unlink(const std::string& path) {
  return static_cast<int>(CallResult(unlink(path.c_str())));
}

void* LinuxSystem::MapShared(int fd, std::size_t length, std::uint64_t offset, int& error) {
  // The offset must be a multiple of the page size, or the kernel refuses the mapping.
  void* address =
      mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
  if (address == kMapFailed) {
    error = errno;
    return nullptr;
  }
  return address;
}

void LinuxSystem::Unmap(void* address, std::size_t length) {
  munmap(address, length);
}

void* LinuxSystem::AllocateLocked(std::size_t length, int& error) {
  // Populating a writable private mapping gives it real page frames at once, so a physical address
  // can be looked up before the first write. Locking then keeps the pages from being swapped out,
  // though the kernel may still migrate them.
  void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (address == kMapFailed) {
    error = errno;
    return nullptr;
  }
  if (mlock(address, length) != 0) {
    // Saved before munmap, which could overwrite errno.
    error = errno;
    munmap(address, length);
    return nullptr;
  }
  return address;
}

void LinuxSystem::FreeLocked(void* address, std::size_t length) {
  munlock(address, length);
  munmap(address, length);
}

int LinuxSystem::GrantPorts(std::uint16_t first, std::uint32_t count) {
  return static_cast<int>(CallResult(ioperm(first, count, 1)));
}

int LinuxSystem::GrantAllPorts() {
  return static_cast<int>(CallResult(iopl(3)));
}

// Sizes 1 and 2 pick the byte and word forms, and any other size the 32-bit one. Narrow results
// are zero-extended: a byte 0xFF returns as 0x000000FF.
std::uint32_t LinuxSystem::PortIn(std::uint16_t port, unsigned size) {
  if (size == 1) {
    std::uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
  }
  if (size == 2) {
    std::uint16_t value;
    asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port));
    return value;
  }
  std::uint32_t value;
  asm volatile("inl %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void LinuxSystem::PortOut(std::uint16_t port, unsigned size, std::uint32_t value) {
  if (size == 1) {
    asm volatile("outb %0, %1" : : "a"(static_cast<std::uint8_t>(value)), "Nd"(port));
  } else if (size == 2) {
    asm volatile("outw %0, %1" : : "a"(static_cast<std::uint16_t>(value)), "Nd"(port));
  } else {
    asm volatile("outl %0, %1" : : "a"(value), "Nd"(port));
  }
}

bool LinuxSystem::SmiOut(const platform::SmiTrigger& trigger,
                         const volatile std::uint32_t* status) {
  std::uint32_t eax = trigger.eax;
  std::uint32_t ebx = trigger.ebx;
  std::uint32_t esi = trigger.esi;
  std::uint32_t edx = trigger.port;
  // What the status field holds until a handler answers: the function code, EAX's low half.
  const std::uint32_t unanswered = trigger.eax & 0xFFFF;
  std::uint32_t remaining = status != nullptr ? kSmiAnswerPolls : 0;
  // One statement from the OUT to the end of the wait, so that the compiler cannot reuse EBX
  // or ESI before the SMI has been taken. The firmware's handler may change any register in
  // the saved state it resumes from, so every register it could hand back is declared as
  // changed; the loop keeps its pointer, its count and the value it waits to change in memory
  // operands, read afresh at every look, and uses only ECX and EDI, which the call leaves
  // undefined.
  asm volatile(
      "outb %%al, %%dx\n\t"
      "cmpl $0, %[remaining]\n\t"
      "je 2f\n\t"
      "1:\n\t"
      "movq %[status], %%rdi\n\t"
      "movl (%%rdi), %%ecx\n\t"
      "cmpl %[unanswered], %%ecx\n\t"
      "jne 2f\n\t"
      "pause\n\t"
      "decl %[remaining]\n\t"
      "jnz 1b\n\t"
      "2:"
      : "+a"(eax), "+b"(ebx), "+S"(esi), "+d"(edx), [remaining] "+m"(remaining)
      : [status] "m"(status), [unanswered] "m"(unanswered)
      : "ecx", "edi", "memory", "cc");
  return status == nullptr || *status != unanswered;
}

void LinuxSystem::Cpuid(platform::CpuRegisters& regs) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // ECX goes in as the subleaf, so the caller must set it as well as EAX; the results replace all
  // four registers.
  __cpuid_count(regs.eax, regs.ecx, eax, ebx, ecx, edx);
  regs.eax = eax;
  regs.ebx = ebx;
  regs.ecx = ecx;
  regs.edx = edx;
}

void LinuxSystem::Sync() {
  sync();
}

// This restart does not flush file data, so a caller that wants it kept must call Sync first. It
// returns only on failure.
int LinuxSystem::Restart() {
  return static_cast<int>(CallResult(reboot(RB_AUTOBOOT)));
}

}  // namespace trevlo::host
