#include "board/devices/ram.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace trevlo::board::devices {

Ram::Ram(std::uint32_t size) : size_(size), directSize_(size) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED)
    throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(memory);
  pageSize_ = static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE));
}

Ram::~Ram() {
  munmap(data_, size_);
}

void Ram::Overlay(std::uint32_t address, std::shared_ptr<const description::ImageBytes> image) {
  const std::span<const std::uint8_t> bytes = image->bytes();
  const auto length = static_cast<std::uint32_t>(bytes.size());
  const std::uint32_t whole = address % pageSize_ == 0 ? length / pageSize_ * pageSize_ : 0;
  if (whole != 0 && MapFile(address, whole, *image)) {
    // The pages replaced whole owe nothing more to earlier images.
    Forgive(address, address + whole);
  } else if (whole != 0) {
    Owe(address, address + whole, bytes.data(), image);
  }
  if (whole == length)
    return;
  const std::uint32_t rest = address + whole;
  if (address % pageSize_ == 0) {
    // The last part page of an aligned image: at most a page, laid in now.
    std::memcpy(Bytes(rest, length - whole), bytes.data() + whole, length - whole);
    return;
  }
  Owe(rest, address + length, bytes.data() + whole, std::move(image));
}

bool Ram::MapFile(std::uint32_t address, std::uint32_t length,
                  const description::ImageBytes& image) {
  if (image.fd() < 0)
    return false;
  // The file, open for reading only, mapped copy-on-write over the pages: a write copies the
  // page for RAM and cannot reach the file. Where it cannot be mapped, the pages are owed.
  void* at =
      mmap(data_ + address, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, image.fd(), 0);
  return at != MAP_FAILED;
}

void Ram::Owe(std::uint32_t begin, std::uint32_t end, const std::uint8_t* source,
              std::shared_ptr<const description::ImageBytes> image) {
  if (owedPages_.empty())
    owedPages_.resize((size_ / pageSize_ + 63) / 64);
  for (std::uint32_t page = begin / pageSize_; page <= (end - 1) / pageSize_; ++page)
    owedPages_[page / 64] |= std::uint64_t{1} << (page % 64);
  owed_.push_back(Owed{begin, end, source, std::move(image)});
  directSize_ = std::min(directSize_, begin / pageSize_ * pageSize_);
}

void Ram::Forgive(std::uint32_t begin, std::uint32_t end) {
  if (owed_.empty())
    return;
  std::vector<Owed> kept;
  for (Owed& o : owed_) {
    if (o.end <= begin || o.begin >= end) {
      kept.push_back(std::move(o));
      continue;
    }
    if (o.begin < begin)
      kept.push_back(Owed{o.begin, begin, o.source, o.image});
    if (o.end > end)
      kept.push_back(Owed{end, o.end, o.source + (end - o.begin), o.image});
  }
  owed_ = std::move(kept);
  for (std::uint32_t page = begin / pageSize_; page < end / pageSize_; ++page)
    owedPages_[page / 64] &= ~(std::uint64_t{1} << (page % 64));
}

void Ram::Settle(std::uint32_t address, std::uint32_t length) {
  if (owed_.empty() || length == 0)
    return;
  const std::uint32_t last = (address + length - 1) / pageSize_;
  for (std::uint32_t page = address / pageSize_; page <= last; ++page) {
    if (PageOwed(page))
      SettlePage(page);
  }
}

void Ram::SettlePage(std::uint32_t page) {
  const std::uint32_t begin = page * pageSize_;
  const std::uint32_t end = begin + pageSize_;
  // In the order the images were laid: a later one over an earlier one.
  for (const Owed& o : owed_) {
    const std::uint32_t from = std::max(begin, o.begin);
    const std::uint32_t to = std::min(end, o.end);
    if (from < to)
      std::memcpy(data_ + from, o.source + (from - o.begin), to - from);
  }
  owedPages_[page / 64] &= ~(std::uint64_t{1} << (page % 64));
}

}  // namespace trevlo::board::devices
