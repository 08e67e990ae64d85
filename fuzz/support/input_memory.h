#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "check.h"
#include "fuzz_board.h"
#include "platform/physical_memory.h"

// Memory that holds an input's runs and nothing else, for the targets whose readers only read
// memory: one look-up a byte instead of the board's way through its memory map, which makes
// the firmware area's 128 KiB searches an input costs cheaper. Its reads are in
// fuzz/coverage-ignore.txt: their branches tell the fuzzer nothing about the reader.

namespace trevlo::fuzz {

// RAM of the fuzz board's size holding the runs (an address taken modulo that size, as the
// fuzz board takes it), zero elsewhere, all ones above it as unbacked memory reads. While a
// window is open, the addresses from its start to 4 GiB show RAM from its base on. The
// readers only read: a write is a fault.
class InputMemory final : public platform::PhysicalMemory {
 public:
  static constexpr std::uint32_t kRamSize = FuzzBoard::kRamSize;

  InputMemory() : ram_(kRamSize) {}

  void Place(const std::vector<MemoryRun>& runs) {
    for (const MemoryRun& run : runs) {
      const std::uint32_t address = run.address % kRamSize;
      const std::size_t length = std::min<std::size_t>(run.bytes.size(), kRamSize - address);
      std::copy_n(run.bytes.begin(), length, ram_.begin() + address);
      placed_.emplace_back(address, length);
    }
  }
  // Empties what the latest Place filled and shuts the window.
  void Clear() {
    for (const auto& [address, length] : placed_)
      std::fill_n(ram_.begin() + address, length, std::uint8_t{0});
    placed_.clear();
    window_.reset();
  }
  void OpenWindow(std::uint32_t start, std::uint32_t base) { window_ = Window{start, base}; }
  void ShutWindow() { window_.reset(); }

  std::uint8_t Read8(std::uint32_t a) override { return Byte(a); }
  std::uint16_t Read16(std::uint32_t a) override {
    return static_cast<std::uint16_t>(Byte(a) | Byte(a + 1) << 8);
  }
  std::uint32_t Read32(std::uint32_t a) override {
    return std::uint32_t{Read16(a)} | std::uint32_t{Read16(a + 2)} << 16;
  }
  void Write8(std::uint32_t, std::uint8_t) override { Check(false); }
  void Write16(std::uint32_t, std::uint16_t) override { Check(false); }
  void Write32(std::uint32_t, std::uint32_t) override { Check(false); }

 private:
  struct Window {
    std::uint32_t start;
    std::uint32_t base;
  };
  std::uint8_t Byte(std::uint32_t a) const {
    if (window_ && a >= window_->start)
      a = (window_->base + (a - window_->start)) % kRamSize;
    return a < kRamSize ? ram_[a] : 0xFF;
  }

  std::vector<std::uint8_t> ram_;
  std::vector<std::pair<std::uint32_t, std::size_t>> placed_;
  std::optional<Window> window_;
};

}  // namespace trevlo::fuzz
