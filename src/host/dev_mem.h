#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "host/access_log.h"
#include "host/system.h"
#include "platform/physical_memory.h"

namespace trevlo::host {

// The 32-bit physical address space through /dev/mem.
//
// Each page is mapped when first used and then reached with loads and stores of exactly the
// access's size: the PCI configuration window and other device registers must see one
// access of the right size, and only a mapping shows the legacy firmware area and low RAM
// as they are (read() hides System RAM below 1 MiB behind zeros, and fails with EFAULT at
// and above the end of System RAM, where firmware keeps its ACPI tables).
//
// A page is mapped uncached (the device opened with O_SYNC), as device memory must be. The
// kernel refuses that for memory it holds mapped write-back itself (the ACPI tables, which
// ACPICA keeps mapped), and such a page is mapped write-back like the kernel's own view of
// it; where neither mapping is possible, plain pread/pwrite reach it. A page the kernel
// refuses outright (EPERM: System RAM above 1 MiB, or a busy region under STRICT_DEVMEM)
// reads as all ones and takes no writes, and the refusal goes to the access log. System RAM
// is the kernel's own, never the board's: no firmware structure lies there, and a read that
// reaches it (a search running on past the firmware area) is no failure, so a refused read
// of System RAM is only traced; a refused write there still goes to the log.
class DevMem final : public platform::PhysicalMemory {
 public:
  DevMem(System& system, AccessLog& log) : system_(system), log_(log) {}
  ~DevMem() override;
  DevMem(const DevMem&) = delete;
  DevMem& operator=(const DevMem&) = delete;

  // Opens the device (uncached and write-back); fails with why it cannot be opened.
  base::Status Open(const std::string& path);
  // The System RAM ranges of /proc/iomem ({first, last} physical addresses).
  void SetSystemRam(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) {
    systemRam_ = std::move(ranges);
  }

  std::uint8_t Read8(std::uint32_t address) override;
  std::uint16_t Read16(std::uint32_t address) override;
  std::uint32_t Read32(std::uint32_t address) override;
  void Write8(std::uint32_t address, std::uint8_t value) override;
  void Write16(std::uint32_t address, std::uint16_t value) override;
  void Write32(std::uint32_t address, std::uint32_t value) override;

  // Mapped pages kept at once; the oldest is unmapped when another one is needed.
  static constexpr std::size_t kMappedPages = 64;
  // Pages whose reach (plain or refused) is remembered at most.
  static constexpr std::size_t kRememberedPages = 4096;

 private:
  enum class Reach { kMapped, kPlain, kRefused };
  struct Page {
    Reach reach = Reach::kRefused;
    std::uint8_t* base = nullptr;
    bool systemRam = false;  // refused as the kernel's System RAM; its reads only traced
  };

  bool InSystemRam(std::uint32_t pageNumber) const;

  Page& PageOf(std::uint32_t pageNumber);
  std::uint32_t Read(std::uint32_t address, unsigned size);
  void Write(std::uint32_t address, unsigned size, std::uint32_t value);
  std::uint32_t ReadInPage(std::uint32_t address, unsigned size);
  void WriteInPage(std::uint32_t address, unsigned size, std::uint32_t value);
  void Refused(std::uint32_t address, const std::string& how, int error);

  System& system_;
  AccessLog& log_;
  int fd_ = -1;        // O_SYNC: uncached mappings, plain reads and writes
  int cachedFd_ = -1;  // write-back mappings
  std::map<std::uint32_t, Page> pages_;
  std::deque<std::uint32_t> mappedOrder_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> systemRam_;
};

}  // namespace trevlo::host
