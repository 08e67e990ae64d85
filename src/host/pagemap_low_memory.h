#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/result.h"
#include "host/access_log.h"
#include "host/system.h"
#include "platform/low_memory.h"

namespace trevlo::host {

// Buffers the firmware can reach, for the SMI call block, the variable name and the data,
// zero-filled and locked in RAM, whose physical addresses the kernel tells through
// /proc/self/pagemap (root only). Every buffer is physically contiguous and lies below 4 GiB.
//
// A buffer that fits one page gets a page of its own; pages above 4 GiB are passed over, up
// to a bound. A larger one (up to kMaxSize) is cut from a locked region of kRegionPages
// pages: the first run of pages whose frames follow one another, in the order of their
// virtual addresses, and which ends below 4 GiB. The whole region stays mapped and locked
// while the buffer lives (the pages around the run go unused) and is released with it.
// A region without such a run is kept while the next one is tried, so that the kernel
// hands out other frames, up to kRegionAttempts regions; without a run there is no buffer.
//
// Locking keeps a page in RAM but does not stop the kernel from migrating it when it
// compacts memory, so BuffersInPlace looks again, right before the SMI, whether every
// buffer still lies where its address was handed out.
class PagemapLowMemory final : public platform::LowMemory {
 public:
  PagemapLowMemory(System& system, AccessLog& log);
  ~PagemapLowMemory() override;
  PagemapLowMemory(const PagemapLowMemory&) = delete;
  PagemapLowMemory& operator=(const PagemapLowMemory&) = delete;

  // Opens the pagemap; fails with why it cannot be opened.
  base::Status Open(const std::string& pagemapPath);

  std::unique_ptr<platform::LowBuffer> Allocate(std::uint32_t size) override;

  // True when every buffer given out and still alive lies at the physical address it was
  // given out with.
  bool BuffersInPlace();

  // Where `size` bytes at the physical address `physical` lie in this process, when they lie
  // wholly inside one live buffer; nullptr otherwise.
  void* HostAddress(std::uint32_t physical, std::uint32_t size) const;

  static constexpr std::uint32_t kPageSize = 0x1000;
  // Pages tried for one buffer before giving up on finding one below 4 GiB.
  static constexpr int kAttempts = 512;
  // The largest buffer given out, and how the run for one above a page is searched.
  static constexpr std::uint32_t kMaxSize = 16 * kPageSize;
  static constexpr std::uint32_t kRegionPages = 512;  // 2 MiB
  static constexpr int kRegionAttempts = 4;

  struct State;

 private:
  // A buffer of more than one page, from a run in a locked region.
  std::unique_ptr<platform::LowBuffer> AllocateRun(std::uint32_t size);

  std::shared_ptr<State> state_;
};

}  // namespace trevlo::host
