#include "board/seam/board_low_memory.h"

#include <cstdio>
#include <cstring>

#include "board/board_fault.h"

namespace trevlo::board::seam {
namespace {

class BoardLowBuffer : public platform::LowBuffer {
 public:
  BoardLowBuffer(std::weak_ptr<BoardLowMemory::Arena> arena, std::uint32_t address,
                 std::uint32_t size)
      : arena_(std::move(arena)), address_(address), size_(size) {}

  ~BoardLowBuffer() override {
    // The start address is the buffer's key in the map, so erasing it frees the whole rounded
    // length.
    if (auto arena = arena_.lock())
      arena->used.erase(address_);
  }

  std::uint32_t PhysicalAddress() const override { return address_; }
  std::uint32_t Size() const override { return size_; }

  void Write(std::uint32_t offset, std::span<const std::uint8_t> bytes) override {
    auto arena = Check(offset, bytes.size());
    std::uint8_t* at =
        arena->ram.Bytes(address_ + offset, static_cast<std::uint32_t>(bytes.size()));
    if (arena->tracer.enabled()) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        arena->tracer.Mem(true, 8, address_ + offset + static_cast<std::uint32_t>(i), bytes[i]);
      }
    }
    if (!bytes.empty())
      std::memcpy(at, bytes.data(), bytes.size());
  }

  void Read(std::uint32_t offset, std::span<std::uint8_t> bytes) const override {
    auto arena = Check(offset, bytes.size());
    const std::uint8_t* at =
        arena->ram.Bytes(address_ + offset, static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty())
      std::memcpy(bytes.data(), at, bytes.size());
    if (arena->tracer.enabled()) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        arena->tracer.Mem(false, 8, address_ + offset + static_cast<std::uint32_t>(i), bytes[i]);
      }
    }
  }

 private:
  std::shared_ptr<BoardLowMemory::Arena> Check(std::uint32_t offset, std::size_t count) const {
    auto arena = arena_.lock();
    if (!arena)
      throw BoardFault("low memory buffer used after its board was closed");
    // Testing the offset first keeps size_ - offset from wrapping, and offset + count is never
    // formed, so it cannot overflow. With size 32 and offset 16, up to 16 bytes pass; an empty
    // copy at offset 32 is allowed.
    if (offset > size_ || count > size_ - offset) {
      char message[128];
      std::snprintf(message, sizeof message,
                    "copy of %zu byte(s) at offset %u leaves the %u-byte buffer at 0x%08X", count,
                    offset, size_, address_);
      throw BoardFault(message);
    }
    return arena;
  }

  std::weak_ptr<BoardLowMemory::Arena> arena_;
  std::uint32_t address_;
  std::uint32_t size_;
};

}  // namespace

BoardLowMemory::BoardLowMemory(devices::Ram& ram, devices::Tracer& tracer)
    : arena_(std::make_shared<Arena>(Arena{ram, tracer, {}})) {}

std::unique_ptr<platform::LowBuffer> BoardLowMemory::Allocate(std::uint32_t size) {
  if (size > kEnd - kBase)
    return nullptr;
  // Even an empty buffer takes a paragraph, so that every buffer has its own address.
  const std::uint32_t length = size == 0 ? 16 : (size + 15) & ~15u;
  std::uint32_t candidate = kBase;
  for (const auto& [start, used] : arena_->used) {
    if (start - candidate >= length)
      break;
    candidate = start + used;
  }
  if (kEnd - candidate < length)
    return nullptr;
  arena_->used.emplace(candidate, length);
  std::memset(arena_->ram.Bytes(candidate, size), 0, size);
  return std::make_unique<BoardLowBuffer>(arena_, candidate, size);
}

std::uint32_t BoardLowMemory::bytesInUse() const {
  // Sums rounded lengths, so a 17-byte buffer counts as 32.
  std::uint32_t total = 0;
  for (const auto& entry : arena_->used)
    total += entry.second;
  return total;
}

}  // namespace trevlo::board::seam
