#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "host/access_log.h"
#include "host/system.h"
#include "platform/low_memory.h"

namespace trevlo::host {

// Buffers the firmware can reach, for the SMI call block, the variable name and the data:
// each one is a page of its own, zero-filled and locked in RAM, whose physical address the
// kernel tells through /proc/self/pagemap (root only). A buffer must fit one page, so it is
// physically contiguous, and the page must lie below 4 GiB; pages above are passed over,
// up to a bound.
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

  // Opens the pagemap; the empty string, or why it cannot be opened.
  std::string Open(const std::string& pagemapPath);

  std::unique_ptr<platform::LowBuffer> Allocate(std::uint32_t size) override;

  // True when every buffer given out and still alive lies at the physical address it was
  // given out with.
  bool BuffersInPlace();

  static constexpr std::uint32_t kPageSize = 0x1000;
  // Pages tried for one buffer before giving up on finding one below 4 GiB.
  static constexpr int kAttempts = 512;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace trevlo::host
