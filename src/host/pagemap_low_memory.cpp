#include "host/pagemap_low_memory.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace trevlo::host {

// Shared between the allocator and its buffers, so a buffer may outlive the allocator and still
// free its memory. The system and the log are held by reference and must outlive them all.
struct PagemapLowMemory::State {
  System& system;
  AccessLog& log;
  int fd = -1;
  // Live buffers: first page's address, the physical address handed out, pages.
  std::set<std::tuple<void*, std::uint64_t, std::uint32_t>> live;

  // The physical address of a resident page of this process, or nothing (with the reason
  // in the log) when the kernel does not tell it.
  std::optional<std::uint64_t> PhysicalOf(void* page) {
    // The pagemap holds one 8-byte entry for each virtual page: with 4096-byte pages, address
    // 0x5000 is page 5 and its entry starts at byte 40.
    const std::uint64_t virtualPage = reinterpret_cast<std::uintptr_t>(page) / kPageSize;
    std::uint8_t entry[8] = {};
    const long got = system.ReadAt(fd, entry, sizeof entry, virtualPage * 8);
    if (got != static_cast<long>(sizeof entry)) {
      log.Problem("/proc/self/pagemap cannot be read: " +
                  std::generic_category().message(got < 0 ? static_cast<int>(-got) : EIO));
      return std::nullopt;
    }
    std::uint64_t bits = 0;
    // The entry is little-endian, so the bytes are joined from the last down to the first.
    for (int i = 7; i >= 0; --i)
      bits = bits << 8 | entry[i];
    // Bit 63 says the page is in memory, and bits 0 to 54 hold its frame number. The kernel shows
    // frame 0 to a process without the privilege, so 0 counts as unknown.
    const bool present = (bits >> 63) != 0;
    const std::uint64_t frame = bits & ((std::uint64_t{1} << 55) - 1);
    if (!present || frame == 0) {
      log.Problem(
          "the kernel does not tell the physical address of a locked page "
          "(/proc/self/pagemap shows no frame number without CAP_SYS_ADMIN)");
      return std::nullopt;
    }
    return frame * kPageSize;
  }
};

namespace {

// A buffer of `pages` pages from `data` on, inside the locked mapping at `mapping` of
// `mappingLength` bytes, which goes with it.
class PageBuffer final : public platform::LowBuffer {
 public:
  PageBuffer(std::shared_ptr<PagemapLowMemory::State> state, void* mapping,
             std::size_t mappingLength, void* data, std::uint64_t physical, std::uint32_t pages,
             std::uint32_t size)
      : state_(std::move(state)),
        mapping_(mapping),
        mappingLength_(mappingLength),
        page_(data),
        physical_(physical),
        pages_(pages),
        size_(size) {
    // Listed under the same three values the destructor erases, so none of them may change during
    // the buffer's life.
    state_->live.emplace(page_, physical_, pages_);
  }
  ~PageBuffer() override {
    // Taken off the list before the memory goes, so that BuffersInPlace does not look up an
    // unmapped page.
    state_->live.erase({page_, physical_, pages_});
    state_->system.FreeLocked(mapping_, mappingLength_);
  }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  // The cast loses nothing, because both allocation paths accept only pages that end at or below 4
  // GiB.
  std::uint32_t PhysicalAddress() const override { return static_cast<std::uint32_t>(physical_); }
  std::uint32_t Size() const override { return size_; }

  void Write(std::uint32_t offset, std::span<const std::uint8_t> bytes) override {
    if (!Inside(offset, bytes.size()))
      return;
    std::memcpy(static_cast<std::uint8_t*>(page_) + offset, bytes.data(), bytes.size());
  }
  void Read(std::uint32_t offset, std::span<std::uint8_t> bytes) const override {
    if (!Inside(offset, bytes.size())) {
      // A read outside the buffer fills the caller's bytes with ones, so they do not keep stale
      // contents.
      std::memset(bytes.data(), 0xFF, bytes.size());
      return;
    }
    std::memcpy(bytes.data(), static_cast<const std::uint8_t*>(page_) + offset, bytes.size());
  }

 private:
  bool Inside(std::uint32_t offset, std::size_t count) const {
    // The sum is made in 64 bits: offset 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits and pass.
    // The limit is the size asked for, not the whole pages behind it.
    if (std::uint64_t{offset} + count <= size_)
      return true;
    state_->log.Problem("a low buffer access of " + std::to_string(count) + " bytes at " +
                        std::to_string(offset) + " lies outside its " + std::to_string(size_) +
                        " bytes; ignored");
    return false;
  }

  std::shared_ptr<PagemapLowMemory::State> state_;
  void* mapping_;
  std::size_t mappingLength_;
  void* page_;
  std::uint64_t physical_;
  std::uint32_t pages_;
  std::uint32_t size_;
};

constexpr std::uint64_t k4GiB = 0x100000000ULL;

}  // namespace

PagemapLowMemory::PagemapLowMemory(System& system, AccessLog& log)
    : state_(std::make_shared<State>(State{system, log, -1, {}})) {}

PagemapLowMemory::~PagemapLowMemory() {
  if (state_->fd >= 0)
    state_->system.Close(state_->fd);
  // Buffers may still hold this state, so the closed descriptor is not left in it.
  state_->fd = -1;
}

base::Status PagemapLowMemory::Open(const std::string& pagemapPath) {
  state_->fd = state_->system.Open(pagemapPath, O_RDONLY, 0);
  if (state_->fd < 0) {
    const int error = -state_->fd;
    state_->fd = -1;
    return base::Status::Failure(pagemapPath +
                                 " cannot be opened: " + std::generic_category().message(error));
  }
  return {};
}

std::unique_ptr<platform::LowBuffer> PagemapLowMemory::Allocate(std::uint32_t size) {
  if (size > kMaxSize) {
    state_->log.Problem("a low buffer of " + std::to_string(size) + " bytes is larger than the " +
                        std::to_string(kMaxSize) + " bytes this build gives out; none given");
    return nullptr;
  }
  if (state_->fd < 0)
    return nullptr;
  if (size > kPageSize)
    return AllocateRun(size);
  // Pages that lie too high stay locked until the search is over; freed at once, the same page
  // could come straight back on the next attempt.
  std::vector<void*> high;
  std::unique_ptr<platform::LowBuffer> buffer;
  for (int attempt = 0; attempt < kAttempts && !buffer; ++attempt) {
    int error = 0;
    void* page = state_->system.AllocateLocked(kPageSize, error);
    if (page == nullptr) {
      state_->log.Problem("no locked page for a low buffer: " +
                          std::generic_category().message(error));
      break;
    }
    const std::optional<std::uint64_t> physical = state_->PhysicalOf(page);
    if (!physical) {
      state_->system.FreeLocked(page, kPageSize);
      // PhysicalOf has logged the reason, and it concerns access to the pagemap rather than this
      // page, so further attempts are not made.
      break;
    }
    // The page's end is compared: one at 0xFFFFF000 with 4096 bytes ends exactly at 4 GiB and is
    // accepted, the next one is not.
    if (*physical + kPageSize > k4GiB) {
      high.push_back(page);
      continue;
    }
    buffer = std::make_unique<PageBuffer>(state_, page, kPageSize, page, *physical, 1, size);
  }
  if (!buffer && !high.empty()) {
    state_->log.Problem("no page below 4 GiB for a low buffer among the " +
                        std::to_string(high.size()) + " locked pages tried");
  }
  for (void* page : high)
    state_->system.FreeLocked(page, kPageSize);
  return buffer;
}

std::unique_ptr<platform::LowBuffer> PagemapLowMemory::AllocateRun(std::uint32_t size) {
  // Rounds up to whole pages: with 4096-byte pages, 5000 bytes need 2.
  const std::uint32_t pages = (size + kPageSize - 1) / kPageSize;
  constexpr std::size_t kRegionLength = std::size_t{kRegionPages} * kPageSize;
  std::vector<void*> tried;
  std::unique_ptr<platform::LowBuffer> buffer;
  // Set when a physical address cannot be learned. It stops the search and holds back the closing
  // message, as PhysicalOf has already given the reason.
  bool unknown = false;
  for (int attempt = 0; attempt < kRegionAttempts && !buffer && !unknown; ++attempt) {
    int error = 0;
    void* region = state_->system.AllocateLocked(kRegionLength, error);
    if (region == nullptr) {
      state_->log.Problem("no locked region for a low buffer of " + std::to_string(size) +
                          " bytes: " + std::generic_category().message(error));
      break;
    }
    auto* base = static_cast<std::uint8_t*>(region);
    // The run ending at the page looked at: its first page and its length.
    std::uint32_t runStart = 0;
    std::uint32_t runLength = 0;
    std::uint64_t lastFrame = 0;
    // Looks for `pages` neighbouring frames in one pass. For 3 pages and frames 10, 11, 40, 41, 42
    // the run length goes 1, 2, 1, 2, 3, and the run starts at page 2 of the region.
    for (std::uint32_t page = 0; page < kRegionPages; ++page) {
      const std::optional<std::uint64_t> physical =
          state_->PhysicalOf(base + std::size_t{page} * kPageSize);
      if (!physical) {
        unknown = true;
        break;
      }
      const std::uint64_t frame = *physical / kPageSize;
      if (runLength != 0 && frame == lastFrame + 1) {
        ++runLength;
      } else {
        runStart = page;
        runLength = 1;
      }
      lastFrame = frame;
      // A run that reaches 4 GiB cannot grow into one that does not.
      if (*physical + kPageSize > k4GiB)
        runLength = 0;
      if (runLength == pages) {
        // `frame` is the last of the run, so the first lies pages - 1 before it: 42 - 2 = 40 in
        // that example.
        const std::uint64_t first = (frame - (pages - 1)) * kPageSize;
        // The buffer takes over the whole region, including the pages around the run, and frees it
        // as one mapping.
        buffer = std::make_unique<PageBuffer>(state_, region, kRegionLength,
                                              base + std::size_t{runStart} * kPageSize, first,
                                              pages, size);
        break;
      }
    }
    if (!buffer)
      tried.push_back(region);
  }
  if (!buffer && !unknown && !tried.empty()) {
    state_->log.Problem("no " + std::to_string(pages) +
                        " physically contiguous pages below 4 GiB for a low buffer of " +
                        std::to_string(size) + " bytes among the " +
                        std::to_string(tried.size() * kRegionPages) + " locked pages tried");
  }
  for (void* region : tried)
    state_->system.FreeLocked(region, kRegionLength);
  return buffer;
}

void* PagemapLowMemory::HostAddress(std::uint32_t physical, std::uint32_t size) const {
  for (const auto& [page, start, pages] : state_->live) {
    const std::uint64_t end = start + std::uint64_t{pages} * kPageSize;
    if (physical >= start && std::uint64_t{physical} + size <= end)
      return static_cast<std::uint8_t*>(page) + (physical - start);
  }
  return nullptr;
}

// Locking prevents swapping but not migration, so the frames of all live buffers are looked up
// again. An address that can no longer be read counts as moved, and with no live buffers the
// answer is true.
bool PagemapLowMemory::BuffersInPlace() {
  for (const auto& [data, physical, pages] : state_->live) {
    for (std::uint32_t page = 0; page < pages; ++page) {
      const std::optional<std::uint64_t> now =
          state_->PhysicalOf(static_cast<std::uint8_t*>(data) + std::size_t{page} * kPageSize);
      // Pages are compared one by one, since the kernel can move a single page out of a run: page
      // 2 must still lie two page sizes above the start.
      if (!now || *now != physical + std::uint64_t{page} * kPageSize) {
        state_->log.Problem("a low buffer moved in physical memory before the SMI");
        return false;
      }
    }
  }
  return true;
}

}  // namespace trevlo::host
