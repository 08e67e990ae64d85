#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "host/access_log.h"
#include "host/system.h"
#include "platform/processor.h"

namespace trevlo::host {

// Model-specific registers through the kernel's msr driver (/dev/cpu/N/msr). Accesses go
// through the driver's register-block requests, which load ESI and EDI around RDMSR and
// WRMSR as the caller gives them (AMD's protected registers want a value in EDI); a driver
// without those requests is reached with plain reads and writes at the register's number.
// A register that faults, and a write the kernel filters, answer false.
class MsrDevice {
 public:
  MsrDevice(System& system, AccessLog& log) : system_(system), log_(log) {}
  ~MsrDevice();
  MsrDevice(const MsrDevice&) = delete;
  MsrDevice& operator=(const MsrDevice&) = delete;

  // Opens the device; fails with why it cannot be opened.
  base::Status Open(const std::string& path);

  bool Read(platform::CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi);
  bool Write(const platform::CpuRegisters& regs, std::uint32_t esi, std::uint32_t edi);

  // The driver's requests (asm/msr.h): _IOWR('c', 0xA0 / 0xA1, __u32[8]), the eight
  // registers in the order EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI.
  static constexpr unsigned long kReadRegs = 0xC02063A0ul;
  static constexpr unsigned long kWriteRegs = 0xC02063A1ul;

 private:
  void Failed(const char* what, std::uint32_t msr, int error);

  System& system_;
  AccessLog& log_;
  int fd_ = -1;
  bool plain_ = false;  // the driver lacks the register-block requests
};

}  // namespace trevlo::host
