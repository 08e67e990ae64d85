#include "fake_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/efivarfs_transport.h"
#include "host/msr_device.h"

namespace trevlo::host::testing {

namespace fs = std::filesystem;

namespace {

// Lower case without padding; tests search the journal for this form, such as "0x40086602".
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Real files are only ever those below the temporary directory.
bool InsideTemp(const std::string& path) {
  const std::string temp = fs::temp_directory_path().string();
  return path.rfind(temp, 0) == 0;
}

}  // namespace

FakeSystem::FakeSystem() = default;

FakeSystem::~FakeSystem() {
  // Closes the real descriptors that a test left open; simulated devices carry -1.
  for (auto& [fd, open] : open_) {
    if (open.realFd >= 0)
      ::close(open.realFd);
  }
}

bool FakeSystem::TouchedHardware() const {
  // These are compared with the start of each journal line, so they must match the texts written
  // by the methods below. "ReadAt mem" matches "ReadAt mem 0x1000 4", while "ReadAt pagemap" does
  // not count.
  static const char* const kTouching[] = {"PortIn",      "PortOut",     "SmiOut",
                                          "ReadAt mem",  "WriteAt mem", "ReadAt msr",
                                          "WriteAt msr", "Ioctl msr",   "Restart"};
  for (const std::string& call : calls) {
    for (const char* touching : kTouching) {
      if (call.rfind(touching, 0) == 0)
        return true;
    }
  }
  return false;
}

unsigned FakeSystem::EffectiveUserId() {
  calls.push_back("EffectiveUserId");
  return euid;
}

int FakeSystem::PinToCpu(unsigned cpu) {
  calls.push_back("PinToCpu " + std::to_string(cpu));
  return 0;
}

int FakeSystem::Run(const std::vector<std::string>& argv) {
  std::string line = "Run";
  for (const std::string& arg : argv)
    line += " " + arg;
  // The arguments are joined by spaces for the journal; no process is started, and the test's
  // handler supplies the status.
  calls.push_back(line);
  return onRun(argv);
}

FileType FakeSystem::TypeOf(const std::string& path) {
  calls.push_back("TypeOf " + path);
  // Types set by the test come first, so a device can be described without existing on this
  // machine.
  if (auto found = types.find(path); found != types.end())
    return found->second;
  if (!InsideTemp(path))
    return FileType::kMissing;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return FileType::kMissing;
  if (S_ISREG(info.st_mode))
    return FileType::kRegular;
  if (S_ISDIR(info.st_mode))
    return FileType::kDirectory;
  return FileType::kOther;
}

int FakeSystem::ReadFile(const std::string& path, std::string& contents, std::size_t limit) {
  calls.push_back("ReadFile " + path);
  // Cleared before any check, so a failed call leaves no earlier text behind.
  contents.clear();
  if (!InsideTemp(path))
    return -ENOENT;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return -ENOENT;
  std::ostringstream text;
  text << in.rdbuf();
  contents = text.str();
  // The file is read whole and then cut to the limit; the result is 0 in either case.
  if (contents.size() > limit)
    contents.resize(limit);
  return 0;
}

int FakeSystem::Open(const std::string& path, int flags, unsigned mode) {
  calls.push_back("Open " + path);
  // Tested before the device paths, so that opening a simulated device can fail too.
  if (auto error = openErrors.find(path); error != openErrors.end())
    return -error->second;
  // On Linux O_SYNC has more than one bit and includes O_DSYNC, so the whole mask is compared; a
  // plain nonzero test would also accept O_DSYNC.
  Open_ entry{Kind::kFile, -1, path, (flags & O_SYNC) == O_SYNC};
  // An empty device path means that the device is not simulated.
  if (!memPath.empty() && path == memPath) {
    entry.kind = Kind::kMem;
  } else if (!msrPath.empty() && path == msrPath) {
    entry.kind = Kind::kMsr;
  } else if (!pagemapPath.empty() && path == pagemapPath) {
    entry.kind = Kind::kPagemap;
  } else {
    if (!InsideTemp(path))
      return -EACCES;
    // Noted before the real open, which may create the file; the flag for new variables below
    // depends on it.
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    if (existed && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL))
      return -EEXIST;
    const bool immutable = (fileFlags[path] & EfivarfsTransport::kImmutable) != 0;
    // Reading an immutable file is allowed; opening it for writing or truncation is refused before
    // the real file is touched.
    if (existed && immutable && ((flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) != 0))
      return -EPERM;
    entry.realFd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    if (entry.realFd < 0)
      return -errno;
    // The flag is set after the open, so this descriptor can still write the new variable, while a
    // later open for writing gets EPERM.
    if (!existed && !efivarsDirectory.empty() && path.rfind(efivarsDirectory + "/", 0) == 0)
      fileFlags[path] |= EfivarfsTransport::kImmutable;
  }
  // Numbers count up from 100 and are not used again, so a closed descriptor is answered with
  // EBADF.
  const int fd = nextFd_++;
  open_.emplace(fd, entry);
  return fd;
}

int FakeSystem::Close(int fd) {
  calls.push_back("Close");
  auto found = open_.find(fd);
  if (found == open_.end())
    return -EBADF;
  if (found->second.realFd >= 0)
    ::close(found->second.realFd);
  open_.erase(found);
  return 0;
}

long FakeSystem::Read(int fd, void* buffer, std::size_t count) {
  calls.push_back("Read");
  auto found = open_.find(fd);
  // Simulated devices have no real descriptor and are read through ReadAt.
  if (found == open_.end() || found->second.realFd < 0)
    return -EBADF;
  const ssize_t got = ::read(found->second.realFd, buffer, count);
  return got < 0 ? -errno : got;
}

long FakeSystem::Write(int fd, const void* bytes, std::size_t count) {
  auto found = open_.find(fd);
  if (found == open_.end())
    return -EBADF;
  calls.push_back("Write " + found->second.path + " " + std::to_string(count));
  // Recorded before the failure check, so a refused write is counted as well.
  writeSizes.push_back(count);
  // The failure comes before the real write, so the file keeps its contents.
  if (auto error = writeErrors.find(found->second.path); error != writeErrors.end())
    return -error->second;
  if (found->second.realFd < 0)
    return -EBADF;
  const ssize_t put = ::write(found->second.realFd, bytes, count);
  return put < 0 ? -errno : put;
}

long FakeSystem::ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
  auto found = open_.find(fd);
  if (found == open_.end())
    return -EBADF;
  auto* out = static_cast<std::uint8_t*>(buffer);
  switch (found->second.kind) {
    case Kind::kMem: {
      calls.push_back("ReadAt mem " + Hex(offset) + " " + std::to_string(count));
      // Going byte by byte lets a read cross pages: 4 bytes at 0x1ffe take two from page 1 and two
      // from page 2.
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + i;
        // An error on a later page fails the whole call, although earlier bytes are already in the
        // buffer.
        if (auto error = readErrors.find(at / 4096); error != readErrors.end())
          return -error->second;
        auto page = physical.find(at / 4096);
        // A page that does not exist reads as 0xFF, the same value MapShared fills a new page
        // with.
        out[i] = page == physical.end() ? 0xFF : page->second[at % 4096];
      }
      return static_cast<long>(count);
    }
    case Kind::kMsr: {
      calls.push_back("ReadAt msr " + Hex(offset));
      // For the MSR device the offset is the register number, and an access is eight bytes long.
      const auto msr = static_cast<std::uint32_t>(offset);
      if (faultingMsrs.count(msr) != 0 || count != 8)
        return -EIO;
      // A register that was not set reads as 0 and is entered in the map.
      const std::uint64_t value = msrs[msr];
      std::memcpy(out, &value, 8);
      return 8;
    }
    case Kind::kPagemap: {
      calls.push_back("ReadAt pagemap");
      std::uint64_t entry = 0;
      // The pagemap holds one eight-byte entry per virtual page, so offset 0x8000 belongs to page
      // 0x1000.
      if (auto frame = pageFrames.find(static_cast<std::uintptr_t>(offset / 8));
          frame != pageFrames.end()) {
        // Bit 63 marks the page as present and the low bits hold its frame: frame 0x1234 gives
        // 0x8000000000001234. An unknown page stays 0, not present.
        entry = (std::uint64_t{1} << 63) | frame->second;
      }
      std::memcpy(out, &entry, count < 8 ? count : 8);
      return static_cast<long>(count < 8 ? count : 8);
    }
    case Kind::kFile:
      break;
  }
  const ssize_t got = ::pread(found->second.realFd, buffer, count, static_cast<off_t>(offset));
  return got < 0 ? -errno : got;
}

long FakeSystem::WriteAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset) {
  auto found = open_.find(fd);
  if (found == open_.end())
    return -EBADF;
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  if (found->second.kind == Kind::kMem) {
    calls.push_back("WriteAt mem " + Hex(offset) + " " + std::to_string(count));
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t at = offset + i;
      if (auto error = readErrors.find(at / 4096); error != readErrors.end())
        return -error->second;
      auto page = physical.find(at / 4096);
      // Bytes for a page that does not exist are dropped but still counted as written, and reading
      // them back gives 0xFF.
      if (page != physical.end())
        page->second[at % 4096] = in[i];
    }
    return static_cast<long>(count);
  }
  if (found->second.kind == Kind::kMsr) {
    calls.push_back("WriteAt msr " + Hex(offset));
    const auto msr = static_cast<std::uint32_t>(offset);
    if (faultingMsrs.count(msr) != 0 || count != 8)
      return -EIO;
    std::uint64_t value = 0;
    std::memcpy(&value, in, 8);
    msrs[msr] = value;
    return 8;
  }
  return -EBADF;
}

int FakeSystem::Ioctl(int fd, unsigned long request, void* argument) {
  auto found = open_.find(fd);
  if (found == open_.end())
    return -EBADF;
  if (found->second.kind == Kind::kMsr) {
    calls.push_back("Ioctl msr " + Hex(request));
    std::array<std::uint32_t, 8> block{};
    std::memcpy(block.data(), argument, sizeof block);
    // Kept before the failure checks and as the caller passed it, so refused requests can be
    // examined too.
    msrBlocks.push_back(block);
    // This value is returned as it is and so must already be negative, unlike the positive errno
    // values in the error maps.
    if (msrIoctlError != 0)
      return msrIoctlError;
    const std::uint32_t msr = block[1];
    if (faultingMsrs.count(msr) != 0)
      return -EIO;
    // The 64-bit value is split over two words: 0x1122334455667788 puts 0x55667788 in block[0] and
    // 0x11223344 in block[2]. The register number in block[1] stays.
    if (request == MsrDevice::kReadRegs) {
      const std::uint64_t value = msrs[msr];
      block[0] = static_cast<std::uint32_t>(value);
      block[2] = static_cast<std::uint32_t>(value >> 32);
      std::memcpy(argument, block.data(), sizeof block);
    } else {
      // Any request other than the read is taken as a write and joins the same two words.
      msrs[msr] = std::uint64_t{block[2]} << 32 | block[0];
    }
    return 0;
  }
  calls.push_back("Ioctl " + found->second.path + " " + Hex(request));
  int* flags = static_cast<int*>(argument);
  if (request == EfivarfsTransport::kGetFlags) {
    *flags = fileFlags[found->second.path];
    return 0;
  }
  if (request == EfivarfsTransport::kSetFlags) {
    fileFlags[found->second.path] = *flags;
    return 0;
  }
  return -ENOTTY;
}

int FakeSystem::Unlink(const std::string& path) {
  calls.push_back("Unlink " + path);
  if (!InsideTemp(path))
    return -EACCES;
  if ((fileFlags[path] & EfivarfsTransport::kImmutable) != 0)
    return -EPERM;
  if (::unlink(path.c_str()) != 0)
    return -errno;
  // The flags are forgotten with the file, so a new file of this name does not inherit them.
  fileFlags.erase(path);
  return 0;
}

void* FakeSystem::MapShared(int fd, std::size_t length, std::uint64_t offset, int& error) {
  auto found = open_.find(fd);
  // Written before the checks, so failed mappings appear too. Whether a mapping is uncached
  // follows from O_SYNC at the open.
  calls.push_back("MapShared " + Hex(offset) + " " + std::to_string(length) +
                  (found != open_.end() && found->second.sync ? " uncached" : " cached"));
  if (found == open_.end() || found->second.kind != Kind::kMem || length != 4096) {
    error = EINVAL;
    return nullptr;
  }
  const std::uint64_t page = offset / 4096;
  if (auto failure = mapErrors.find(page); failure != mapErrors.end()) {
    error = failure->second;
    return nullptr;
  }
  // Applies just to descriptors opened with O_SYNC, so a test can let the uncached mapping fail
  // and a cached one of the same page succeed.
  if (auto failure = uncachedMapErrors.find(page);
      failure != uncachedMapErrors.end() && found->second.sync) {
    error = failure->second;
    return nullptr;
  }
  // The caller gets a pointer into the stored page. Entries of a std::map do not move when others
  // are added, so it stays valid until the page is erased.
  auto [it, inserted] = physical.try_emplace(page);
  if (inserted)
    it->second.fill(0xFF);
  ++liveMappings;
  mappings_[it->second.data()] = page;
  return it->second.data();
}

void FakeSystem::Unmap(void* address, std::size_t) {
  calls.push_back("Unmap");
  // The count drops for an address that MapShared handed out; an unknown one changes nothing.
  if (mappings_.erase(address) != 0)
    --liveMappings;
}

void* FakeSystem::AllocateLocked(std::size_t length, int& error) {
  calls.push_back("AllocateLocked " + std::to_string(length));
  // Page alignment is needed because the frame table is keyed by address divided by 4096.
  void* page = std::aligned_alloc(4096, length);
  if (page == nullptr) {
    error = ENOMEM;
    return nullptr;
  }
  std::memset(page, 0, length);
  // Each page of the allocation takes the next frame.
  for (std::size_t at = 0; at < length; at += 4096) {
    // With frames {0x10, 0x20}, an allocation of three pages gets 0x10, 0x20 and 0x20. The list
    // must not be empty, and the position carries over to the next allocation.
    const std::uint64_t frame = frames[nextFrame_ < frames.size() ? nextFrame_ : frames.size() - 1];
    ++nextFrame_;
    pageFrames[(reinterpret_cast<std::uintptr_t>(page) + at) / 4096] = frame;
  }
  ++liveLockedPages;
  return page;
}

void FakeSystem::FreeLocked(void* address, std::size_t length) {
  calls.push_back("FreeLocked");
  // The length must be that of the allocation, so that all its pages leave the table and read as
  // not present.
  for (std::size_t at = 0; at < length; at += 4096)
    pageFrames.erase((reinterpret_cast<std::uintptr_t>(address) + at) / 4096);
  std::free(address);
  --liveLockedPages;
}

int FakeSystem::GrantPorts(std::uint16_t first, std::uint32_t count) {
  char text[48];
  std::snprintf(text, sizeof text, "GrantPorts 0x%04x %u", first, count);
  calls.push_back(text);
  // The sum is taken in 32 bits, so port 0xffff with count 1 gives 0x10000 and does not wrap to 0.
  // With a limit of 0x400, 0x3f8 plus 8 just fits and 0xcf8 plus 8 is refused.
  if (count == 0 || std::uint32_t{first} + count > iopermPorts)
    return -EINVAL;
  return grantPortsError;
}

int FakeSystem::GrantAllPorts() {
  calls.push_back("GrantAllPorts");
  return grantAllError;
}

std::uint32_t FakeSystem::PortIn(std::uint16_t port, unsigned size) {
  char text[48];
  std::snprintf(text, sizeof text, "PortIn 0x%04x %u", port, size);
  calls.push_back(text);
  portLog.push_back(text);
  // A port without a set value reads as 0, and the value is not cut to the size asked for.
  return portValues[port];
}

void FakeSystem::PortOut(std::uint16_t port, unsigned size, std::uint32_t value) {
  char text[64];
  std::snprintf(text, sizeof text, "PortOut 0x%04x %u 0x%x", port, size, value);
  calls.push_back(text);
  // The write is recorded and not stored, so a later PortIn of this port still returns the value
  // set by the test.
  portLog.push_back(text);
}

bool FakeSystem::SmiOut(const platform::SmiTrigger& trigger, const volatile std::uint32_t* status) {
  calls.push_back("SmiOut");
  smis.push_back(trigger);
  // The handler answers, as firmware does, through the status field the process maps.
  if (onSmi && status != nullptr)
    onSmi(trigger, const_cast<std::uint32_t*>(status));
  return status == nullptr || *status != (trigger.eax & 0xFFFF);
}

void FakeSystem::Cpuid(platform::CpuRegisters& regs) {
  calls.push_back("Cpuid");
  // The other registers keep what the caller put in them, and the requested leaf makes no
  // difference.
  regs.ebx = 0x68747541;  // "Auth"
}

void FakeSystem::Sync() {
  calls.push_back("Sync");
}

int FakeSystem::Restart() {
  calls.push_back("Restart");
  // Returns to the caller even when the result is 0, whereas a real restart would end the program.
  return restartResult;
}

}  // namespace trevlo::host::testing
