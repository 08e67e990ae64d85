#include "host/msr_device.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace trevlo::host {

MsrDevice::~MsrDevice() {
  if (fd_ >= 0)
    system_.Close(fd_);
}

base::Status MsrDevice::Open(const std::string& path) {
  fd_ = system_.Open(path, O_RDWR, 0);
  if (fd_ < 0) {
    const int error = -fd_;
    fd_ = -1;
    return base::Status::Failure(path +
                                 " cannot be opened: " + std::generic_category().message(error));
  }
  return {};
}

void MsrDevice::Failed(const char* what, std::uint32_t msr, int error) {
  char text[160];
  std::snprintf(
      text, sizeof text, "%s of MSR 0x%08X failed (%s)", what, static_cast<unsigned>(msr),
      error == EIO ? "the register faulted" : std::generic_category().message(error).c_str());
  log_.Problem(text);
}

bool MsrDevice::Read(platform::CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi) {
  if (fd_ < 0)
    return false;
  if (!plain_) {
    // The two zeros fill the ESP and EBP places.
    std::uint32_t block[8] = {regs.eax, regs.ecx, regs.edx, regs.ebx, 0, 0, esi, edi};
    const int result = system_.Ioctl(fd_, kReadRegs, block);
    if (result == 0) {
      regs.eax = block[0];
      regs.edx = block[2];
      return true;
    }
    // ENOTTY means the driver does not know the request, so the plain path is tried at once; any
    // other error concerns this register. The plain path cannot pass EBX, ESI or EDI.
    if (result != -ENOTTY) {
      Failed("RDMSR", regs.ecx, -result);
      return false;
    }
    plain_ = true;
    log_.Trace("  the msr driver takes no register blocks: plain reads and writes");
  }
  std::uint8_t bytes[8] = {};
  const long got = system_.ReadAt(fd_, bytes, sizeof bytes, regs.ecx);
  if (got != static_cast<long>(sizeof bytes)) {
    // A short transfer has no errno, so it is reported as EIO.
    Failed("RDMSR", regs.ecx, got < 0 ? static_cast<int>(-got) : EIO);
    return false;
  }
  // Low byte first: 78 56 34 12 gives 0x12345678. The top byte is widened before its shift, as a
  // value from 0x80 up would reach the sign bit of an int.
  regs.eax = static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
             std::uint32_t{bytes[3]} << 24;
  regs.edx = static_cast<std::uint32_t>(bytes[4] | bytes[5] << 8 | bytes[6] << 16) |
             std::uint32_t{bytes[7]} << 24;
  return true;
}

bool MsrDevice::Write(const platform::CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi) {
  if (fd_ < 0)
    return false;
  if (!plain_) {
    std::uint32_t block[8] = {regs.eax, regs.ecx, regs.edx, regs.ebx, 0, 0, esi, edi};
    const int result = system_.Ioctl(fd_, kWriteRegs, block);
    if (result == 0)
      return true;
    if (result != -ENOTTY) {
      Failed("WRMSR", regs.ecx, -result);
      return false;
    }
    plain_ = true;
    log_.Trace("  the msr driver takes no register blocks: plain reads and writes");
  }
  std::uint8_t bytes[8];
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<std::uint8_t>(regs.eax >> (8 * i));
    bytes[4 + i] = static_cast<std::uint8_t>(regs.edx >> (8 * i));
  }
  const long put = system_.WriteAt(fd_, bytes, sizeof bytes, regs.ecx);
  if (put != static_cast<long>(sizeof bytes)) {
    Failed("WRMSR", regs.ecx, put < 0 ? static_cast<int>(-put) : EIO);
    return false;
  }
  return true;
}

}  // namespace trevlo::host
