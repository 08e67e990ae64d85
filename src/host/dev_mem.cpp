#include "host/dev_mem.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace trevlo::host {

namespace {

constexpr std::uint32_t kPageSize = 0x1000;

std::string AddressText(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
  return text;
}

// The low `size` bytes set: for size 2, 1 << 16 is 0x10000, and less 1 gives 0xFFFF. Size 4 is
// taken apart because shifting a 32-bit value by 32 is undefined.
std::uint32_t Ones(unsigned size) {
  return size >= 4 ? 0xFFFFFFFFu : (std::uint32_t{1} << (8 * size)) - 1;
}

}  // namespace

DevMem::~DevMem() {
  for (auto& [number, page] : pages_) {
    // Plain and refused pages have no mapping to undo; their base is null.
    if (page.reach == Reach::kMapped)
      system_.Unmap(page.base, kPageSize);
  }
  if (fd_ >= 0)
    system_.Close(fd_);
  if (cachedFd_ >= 0)
    system_.Close(cachedFd_);
}

base::Status DevMem::Open(const std::string& path) {
  fd_ = system_.Open(path, O_RDWR | O_SYNC, 0);
  if (fd_ < 0) {
    const int error = -fd_;
    fd_ = -1;
    return base::Status::Failure(path +
                                 " cannot be opened: " + std::generic_category().message(error));
  }
  cachedFd_ = system_.Open(path, O_RDWR, 0);
  if (cachedFd_ < 0)
    cachedFd_ = -1;
  return {};
}

// The whole page has to lie within a single range. With {0x100000, 0x1FFFFF}, page 0x1FF covers
// 0x1FF000 to 0x1FFFFF and counts; if the range ended at 0x1FFBFF it would not, and a refusal
// there would be logged as a problem.
bool DevMem::InSystemRam(std::uint32_t pageNumber) const {
  const std::uint64_t first = std::uint64_t{pageNumber} * kPageSize;
  const std::uint64_t last = first + kPageSize - 1;
  for (const auto& [ramFirst, ramLast] : systemRam_) {
    if (ramFirst <= first && last <= ramLast)
      return true;
  }
  return false;
}

void DevMem::Refused(std::uint32_t address, const std::string& how, int error) {
  log_.Problem("the kernel refused physical memory at " + AddressText(address) + " (" + how + ": " +
               std::generic_category().message(error) +
               "); reads there give all ones and writes are dropped");
}

// The reference points into pages_ and holds until a later call erases that entry, so callers
// finish with it within the same access.
DevMem::Page& DevMem::PageOf(std::uint32_t pageNumber) {
  if (auto found = pages_.find(pageNumber); found != pages_.end())
    return found->second;
  if (pages_.size() >= kRememberedPages) {
    // Forget what was learnt about pages no longer mapped; they are asked about again.
    std::erase_if(pages_, [](const auto& entry) { return entry.second.reach != Reach::kMapped; });
  }
  // Eviction goes by age of mapping, not by last use. The entry is erased along with its mapping,
  // so the next access to that page maps it afresh instead of using a stale base.
  if (mappedOrder_.size() >= kMappedPages) {
    const std::uint32_t oldest = mappedOrder_.front();
    mappedOrder_.pop_front();
    system_.Unmap(pages_[oldest].base, kPageSize);
    pages_.erase(oldest);
  }
  Page page;
  int error = 0;
  const std::uint64_t offset = std::uint64_t{pageNumber} * kPageSize;
  void* base = fd_ < 0 ? nullptr : system_.MapShared(fd_, kPageSize, offset, error);
  // EPERM is a refusal of the page itself, so it is not retried; another error may come from the
  // uncached mapping alone.
  if (base == nullptr && fd_ >= 0 && error != EPERM && cachedFd_ >= 0) {
    // The kernel maps this memory write-back itself and will not have it uncached too.
    int cachedError = 0;
    base = system_.MapShared(cachedFd_, kPageSize, offset, cachedError);
    if (base != nullptr) {
      log_.Trace("  page " + AddressText(pageNumber * kPageSize) +
                 " mapped write-back, as the kernel holds it");
    }
  }
  if (base != nullptr) {
    page.reach = Reach::kMapped;
    page.base = static_cast<std::uint8_t*>(base);
    // Queued here and nowhere else, so that each mapped entry is in mappedOrder_ once.
    mappedOrder_.push_back(pageNumber);
  } else if (fd_ >= 0 && error != EPERM) {
    page.reach = Reach::kPlain;
    log_.Trace("  page " + AddressText(pageNumber * kPageSize) + " cannot be mapped (" +
               std::generic_category().message(error) + "): plain reads and writes there");
  } else if (fd_ >= 0 && InSystemRam(pageNumber)) {
    page.reach = Reach::kRefused;
    page.systemRam = true;
    log_.Trace("  page " + AddressText(pageNumber * kPageSize) +
               " is System RAM, which the kernel keeps from /dev/mem: reads there give all ones");
  } else {
    page.reach = Reach::kRefused;
    // With no device open, no mapping was tried and `error` is still 0, so EBADF stands in as the
    // cause.
    Refused(pageNumber * kPageSize, "mmap", fd_ < 0 ? EBADF : error);
  }
  return pages_.emplace(pageNumber, page).first->second;
}

std::uint32_t DevMem::ReadInPage(std::uint32_t address, unsigned size) {
  Page& page = PageOf(address / kPageSize);
  const std::uint32_t offset = address % kPageSize;
  switch (page.reach) {
    case Reach::kMapped: {
      std::uint8_t* at = page.base + offset;
      // Read passes on aligned addresses only, so the access cannot run past the end of the page.
      // volatile keeps the compiler from dropping or merging repeated loads of a register.
      if (size == 4)
        return *reinterpret_cast<volatile std::uint32_t*>(at);
      if (size == 2)
        return *reinterpret_cast<volatile std::uint16_t*>(at);
      return *reinterpret_cast<volatile std::uint8_t*>(at);
    }
    case Reach::kPlain: {
      std::uint8_t bytes[4] = {};
      const long got = system_.ReadAt(fd_, bytes, size, address);
      // A short read counts as a failure too, and is reported as EIO as it brings no error number.
      // Marking the page refused means later accesses neither try again nor repeat the message.
      if (got != static_cast<long>(size)) {
        Refused(address, "read", got < 0 ? static_cast<int>(-got) : EIO);
        page.reach = Reach::kRefused;
        return Ones(size);
      }
      // The lowest address holds the lowest byte: 0x34, 0x12 becomes 0x1234.
      std::uint32_t value = 0;
      for (unsigned i = 0; i < size; ++i)
        value |= std::uint32_t{bytes[i]} << (8 * i);
      return value;
    }
    case Reach::kRefused:
      break;
  }
  return Ones(size);
}

void DevMem::WriteInPage(std::uint32_t address, unsigned size, std::uint32_t value) {
  Page& page = PageOf(address / kPageSize);
  const std::uint32_t offset = address % kPageSize;
  switch (page.reach) {
    case Reach::kMapped: {
      std::uint8_t* at = page.base + offset;
      if (size == 4)
        *reinterpret_cast<volatile std::uint32_t*>(at) = value;
      else if (size == 2)
        *reinterpret_cast<volatile std::uint16_t*>(at) = static_cast<std::uint16_t>(value);
      else
        *reinterpret_cast<volatile std::uint8_t*>(at) = static_cast<std::uint8_t>(value);
      return;
    }
    case Reach::kPlain: {
      std::uint8_t bytes[4];
      for (unsigned i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
      const long put = system_.WriteAt(fd_, bytes, size, address);
      if (put != static_cast<long>(size)) {
        Refused(address, "write", put < 0 ? static_cast<int>(-put) : EIO);
        // The refusal covers both directions: after a failed write, reads of this page give all
        // ones as well.
        page.reach = Reach::kRefused;
      }
      return;
    }
    case Reach::kRefused:
      if (page.systemRam) {
        // A write that is dropped is a failure wherever it was meant to go.
        page.systemRam = false;
        Refused(address, "mmap", EPERM);
      }
      return;
  }
}

std::uint32_t DevMem::Read(std::uint32_t address, unsigned size) {
  // One access of the size where it is aligned; otherwise byte by byte, ascending (the
  // bytes past the top of the 4 GiB space read as all ones).
  if (address % size == 0)
    return ReadInPage(address, size);
  // Each byte looks up its own page, since the access may cross a boundary: four bytes at 0x1FFE
  // take two from page 1 and two from page 2.
  std::uint32_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    const std::uint64_t at = std::uint64_t{address} + i;
    const std::uint32_t byte =
        at > 0xFFFFFFFFu ? 0xFF : ReadInPage(static_cast<std::uint32_t>(at), 1);
    value |= byte << (8 * i);
  }
  return value;
}

void DevMem::Write(std::uint32_t address, unsigned size, std::uint32_t value) {
  if (address % size == 0) {
    WriteInPage(address, size, value);
    return;
  }
  for (unsigned i = 0; i < size; ++i) {
    // The sum is 64 bits wide so that it cannot wrap round to address 0: four bytes at 0xFFFFFFFE
    // write two and drop two.
    const std::uint64_t at = std::uint64_t{address} + i;
    if (at <= 0xFFFFFFFFu)
      WriteInPage(static_cast<std::uint32_t>(at), 1, (value >> (8 * i)) & 0xFF);
  }
}

std::uint8_t DevMem::Read8(std::uint32_t address) {
  return static_cast<std::uint8_t>(Read(address, 1));
}
std::uint16_t DevMem::Read16(std::uint32_t address) {
  return static_cast<std::uint16_t>(Read(address, 2));
}
std::uint32_t DevMem::Read32(std::uint32_t address) {
  return Read(address, 4);
}
void DevMem::Write8(std::uint32_t address, std::uint8_t value) {
  Write(address, 1, value);
}
void DevMem::Write16(std::uint32_t address, std::uint16_t value) {
  Write(address, 2, value);
}
void DevMem::Write32(std::uint32_t address, std::uint32_t value) {
  Write(address, 4, value);
}

}  // namespace trevlo::host
