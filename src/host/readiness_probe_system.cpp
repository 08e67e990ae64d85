#include "host/readiness_probe_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "host/posix_calls.h"

namespace trevlo::host {

unsigned ProbeSystem::EffectiveUserId() {
  return static_cast<unsigned>(geteuid());
}

int ProbeSystem::PinToCpu(unsigned) {
  return -EPERM;
}

int ProbeSystem::Run(const std::vector<std::string>&) {
  return -EPERM;
}

FileType ProbeSystem::TypeOf(const std::string& path) {
  return TypeOfPath(path);
}

int ProbeSystem::ReadFile(const std::string& path, std::string& contents, std::size_t limit) {
  contents.clear();
  // O_NOFOLLOW rejects a symbolic link only as the last path component, with -ELOOP; links among
  // the directories before it are still followed.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return -errno;
  struct stat info {};
  // Only regular files: a device or a pipe read here could have effects or never end.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -EINVAL;
  }
  const int result = ReadUpTo(fd, contents, limit);
  close(fd);
  return result;
}

int ProbeSystem::Open(const std::string& path, int flags, unsigned) {
  // Masking drops O_CREAT and O_TRUNC as well: O_RDWR | O_SYNC becomes a read-only synchronous
  // open, and a missing file gives -ENOENT.
  return static_cast<int>(
      CallResult(open(path.c_str(), O_RDONLY | (flags & O_SYNC) | O_CLOEXEC | O_NOFOLLOW)));
}

int ProbeSystem::Close(int fd) {
  return static_cast<int>(CallResult(close(fd)));
}

long ProbeSystem::Read(int fd, void* buffer, std::size_t count) {
  // Plain files only (efivarfs variables, say); never a device.
  struct stat info {};
  if (fstat(fd, &info) != 0)
    return -errno;
  if (!S_ISREG(info.st_mode))
    return -EPERM;
  return CallResult(read(fd, buffer, count));
}

long ProbeSystem::Write(int, const void*, std::size_t) {
  return -EPERM;
}

long ProbeSystem::ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
  struct stat info {};
  if (fstat(fd, &info) != 0)
    return -errno;
  // The type comes from the descriptor, not from a path, so the file tested is the one pread
  // reads.
  if (!S_ISREG(info.st_mode) && !grant_)
    return -EPERM;
  return CallResult(pread(fd, buffer, count, static_cast<off_t>(offset)));
}

long ProbeSystem::WriteAt(int, const void*, std::size_t, std::uint64_t) {
  return -EPERM;
}

int ProbeSystem::Ioctl(int, unsigned long, void*) {
  return -EPERM;
}

int ProbeSystem::Unlink(const std::string&) {
  return -EPERM;
}

void* ProbeSystem::MapShared(int fd, std::size_t length, std::uint64_t offset, int& error) {
  // PROT_NONE asks for no write access, so a shared mapping works on the read-only descriptors
  // that Open returns.
  void* address = mmap(nullptr, length, PROT_NONE, MAP_SHARED, fd, static_cast<off_t>(offset));
  if (address == kMapFailed) {
    // The errno goes out positive here, unlike the negated results elsewhere.
    error = errno;
    return nullptr;
  }
  return address;
}

void ProbeSystem::Unmap(void* address, std::size_t length) {
  munmap(address, length);
}

void* ProbeSystem::AllocateLocked(std::size_t, int& error) {
  error = EPERM;
  return nullptr;
}

void ProbeSystem::FreeLocked(void*, std::size_t) {}

int ProbeSystem::GrantPorts(std::uint16_t, std::uint32_t) {
  return -EPERM;
}

int ProbeSystem::GrantAllPorts() {
  return -EPERM;
}

std::uint32_t ProbeSystem::PortIn(std::uint16_t, unsigned) {
  // The value is not cut to the access size: a one-byte read gives 0xFFFFFFFF too.
  return 0xFFFFFFFFu;
}

void ProbeSystem::PortOut(std::uint16_t, unsigned, std::uint32_t) {}

bool ProbeSystem::SmiOut(const platform::SmiTrigger&, const volatile std::uint32_t*) {
  return false;
}

void ProbeSystem::Cpuid(platform::CpuRegisters& regs) {
  // Clears the caller's input values as well, so no feature bit appears set.
  regs = {};
}

void ProbeSystem::Sync() {}

int ProbeSystem::Restart() {
  return -EPERM;
}

}  // namespace trevlo::host
