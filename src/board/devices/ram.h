#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "board/description/image_bytes.h"

namespace trevlo::board::devices {

// The board's RAM: zero-filled at power-on. Reserved from the host lazily, so a board of
// 512 MiB costs only the pages the program touches.
//
// A memory image laid over RAM costs nothing at the time it is laid, whatever its size: the
// pages it wholly covers from a page-aligned address are its file mapped copy-on-write in
// their place (the program's writes go to private copies; the file is open for reading only,
// so they cannot reach it); the pages of an image at an address off a page boundary are owed,
// and filled from the image the first time anything touches them. RAM below directSize() may
// be used through data() directly; above it, only through Bytes(), which pays what is owed
// first.
class Ram {
 public:
  explicit Ram(std::uint32_t size);
  ~Ram();
  Ram(const Ram&) = delete;
  Ram& operator=(const Ram&) = delete;

  std::uint32_t size() const { return size_; }

  // RAM's bytes [address, address + length) with whatever the images owe them laid in; the
  // range must lie in RAM. The pointer stays valid as long as the RAM.
  std::uint8_t* Bytes(std::uint32_t address, std::uint32_t length) {
    if (address + std::uint64_t{length} > directSize_) [[unlikely]]
      Settle(address, length);
    return data_ + address;
  }

  // RAM's first byte, for the accesses that go straight to RAM below directSize(), the part
  // no image owes anything.
  std::uint8_t* data() { return data_; }
  std::uint32_t directSize() const { return directSize_; }

  // Lays `image`'s bytes over RAM from `address`, as if copied there now: later accesses see
  // them over what was there, later overlays and stores over them. The range must lie in RAM.
  void Overlay(std::uint32_t address, std::shared_ptr<const description::ImageBytes> image);

 private:
  // Image bytes still owed to RAM [begin, end), `source` holding the byte for `begin`.
  struct Owed {
    std::uint32_t begin;
    std::uint32_t end;
    const std::uint8_t* source;
    std::shared_ptr<const description::ImageBytes> image;
  };

  void Settle(std::uint32_t address, std::uint32_t length);
  void SettlePage(std::uint32_t page);
  bool PageOwed(std::uint32_t page) const {
    return page / 64 < owedPages_.size() && (owedPages_[page / 64] >> (page % 64) & 1) != 0;
  }
  void Owe(std::uint32_t begin, std::uint32_t end, const std::uint8_t* source,
           std::shared_ptr<const description::ImageBytes> image);
  // Pages [begin, end) (page-aligned) replaced whole: nothing is owed to them any more.
  void Forgive(std::uint32_t begin, std::uint32_t end);
  bool MapFile(std::uint32_t address, std::uint32_t length, const description::ImageBytes& image);

  std::uint8_t* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t directSize_ = 0;
  std::uint32_t pageSize_ = 0;
  std::vector<Owed> owed_;                // in the order the images were laid
  std::vector<std::uint64_t> owedPages_;  // a bit a page: some image still owes it bytes
};

}  // namespace trevlo::board::devices
