#include "host/pagemap_low_memory.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace trevlo::host {

struct PagemapLowMemory::State {
  System& system;
  AccessLog& log;
  int fd = -1;
  // Live buffers: page address and the physical address handed out.
  std::set<std::pair<void*, std::uint64_t>> live;

  // The physical address of a resident page of this process, or nothing (with the reason
  // in the log) when the kernel does not tell it.
  std::optional<std::uint64_t> PhysicalOf(void* page) {
    const std::uint64_t virtualPage = reinterpret_cast<std::uintptr_t>(page) / kPageSize;
    std::uint8_t entry[8] = {};
    const long got = system.ReadAt(fd, entry, sizeof entry, virtualPage * 8);
    if (got != static_cast<long>(sizeof entry)) {
      log.Problem("/proc/self/pagemap cannot be read: " +
                  std::generic_category().message(got < 0 ? static_cast<int>(-got) : EIO));
      return std::nullopt;
    }
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
      bits = bits << 8 | entry[i];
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

class PageBuffer final : public platform::LowBuffer {
 public:
  PageBuffer(std::shared_ptr<PagemapLowMemory::State> state, void* page, std::uint64_t physical,
             std::uint32_t size)
      : state_(std::move(state)), page_(page), physical_(physical), size_(size) {
    state_->live.emplace(page_, physical_);
  }
  ~PageBuffer() override {
    state_->live.erase({page_, physical_});
    state_->system.FreeLocked(page_, PagemapLowMemory::kPageSize);
  }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  std::uint32_t PhysicalAddress() const override { return static_cast<std::uint32_t>(physical_); }
  std::uint32_t Size() const override { return size_; }

  void Write(std::uint32_t offset, std::span<const std::uint8_t> bytes) override {
    if (!Inside(offset, bytes.size()))
      return;
    std::memcpy(static_cast<std::uint8_t*>(page_) + offset, bytes.data(), bytes.size());
  }
  void Read(std::uint32_t offset, std::span<std::uint8_t> bytes) const override {
    if (!Inside(offset, bytes.size())) {
      std::memset(bytes.data(), 0xFF, bytes.size());
      return;
    }
    std::memcpy(bytes.data(), static_cast<const std::uint8_t*>(page_) + offset, bytes.size());
  }

 private:
  bool Inside(std::uint32_t offset, std::size_t count) const {
    if (std::uint64_t{offset} + count <= size_)
      return true;
    state_->log.Problem("a low buffer access of " + std::to_string(count) + " bytes at " +
                        std::to_string(offset) + " lies outside its " + std::to_string(size_) +
                        " bytes; ignored");
    return false;
  }

  std::shared_ptr<PagemapLowMemory::State> state_;
  void* page_;
  std::uint64_t physical_;
  std::uint32_t size_;
};

}  // namespace

PagemapLowMemory::PagemapLowMemory(System& system, AccessLog& log)
    : state_(std::make_shared<State>(State{system, log, -1, {}})) {}

PagemapLowMemory::~PagemapLowMemory() {
  if (state_->fd >= 0)
    state_->system.Close(state_->fd);
  state_->fd = -1;
}

std::string PagemapLowMemory::Open(const std::string& pagemapPath) {
  state_->fd = state_->system.Open(pagemapPath, O_RDONLY, 0);
  if (state_->fd < 0) {
    const int error = -state_->fd;
    state_->fd = -1;
    return pagemapPath + " cannot be opened: " + std::generic_category().message(error);
  }
  return "";
}

std::unique_ptr<platform::LowBuffer> PagemapLowMemory::Allocate(std::uint32_t size) {
  if (size > kPageSize) {
    state_->log.Problem("a low buffer of " + std::to_string(size) +
                        " bytes does not fit one page; none given");
    return nullptr;
  }
  if (state_->fd < 0)
    return nullptr;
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
      break;
    }
    if (*physical + kPageSize > 0x100000000ULL) {
      high.push_back(page);
      continue;
    }
    buffer = std::make_unique<PageBuffer>(state_, page, *physical, size);
  }
  if (!buffer && !high.empty()) {
    state_->log.Problem("no page below 4 GiB for a low buffer among the " +
                        std::to_string(high.size()) + " locked pages tried");
  }
  for (void* page : high)
    state_->system.FreeLocked(page, kPageSize);
  return buffer;
}

bool PagemapLowMemory::BuffersInPlace() {
  for (const auto& [page, physical] : state_->live) {
    const std::optional<std::uint64_t> now = state_->PhysicalOf(page);
    if (!now || *now != physical) {
      state_->log.Problem("a low buffer moved in physical memory before the SMI");
      return false;
    }
  }
  return true;
}

}  // namespace trevlo::host
