// HardwareAccess: physical memory reads, writes, block copies and the pattern search.
#include <algorithm>
#include <cstring>

#include "hw/hardware_access.h"

namespace trevlo::hw {

namespace {

// One more than kMaxPatternLength, so even the longest pattern lowers the search budget by 1 per
// full window and the scan ends.
constexpr std::uint32_t kWindowSize = 256;

// The terminating NUL is not part of the pattern. Null text gives an empty pattern, which
// MemSearch answers with NotFoundAddress. The result is a view of the caller's text, not a copy.
std::span<const std::uint8_t> TextBytes(const char* text) {
  if (text == nullptr)
    return {};
  return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

// Takes the declared length, so NUL bytes inside the string are compared like others. Lengths of
// zero or less are turned away before the cast, where a negative one would become a huge size.
std::span<const std::uint8_t> StringBytes(const base::DynString& text) {
  if (text.Text() == nullptr || text.Length() <= 0)
    return {};
  return {reinterpret_cast<const std::uint8_t*>(text.Text()),
          static_cast<std::size_t>(text.Length())};
}

}  // namespace

bool HardwareAccess::MemWriteByte(std::uint32_t address, std::uint8_t value) {
  FlatWriteByte(address, value);
  return true;
}

bool HardwareAccess::MemWriteWord(std::uint32_t address, std::uint16_t value) {
  FlatWriteWord(address, value);
  return true;
}

// The constant true is what the window writes hand on as their own result once a window is
// located.
bool HardwareAccess::MemWriteDword(std::uint32_t address, std::uint32_t value) {
  FlatWriteDword(address, value);
  return true;
}

// Single-byte accesses put no alignment demand on address, and an empty destination reads nothing.
// After 0xFFFFFFFF the unsigned address continues at 0.
bool HardwareAccess::MemReadBlock(std::uint32_t address, std::span<std::uint8_t> destination) {
  for (std::uint8_t& byte : destination) {
    byte = FlatReadByte(address++);
  }
  return true;
}

bool HardwareAccess::MemReadPage(std::uint32_t address, std::span<std::uint8_t, 256> destination) {
  return MemReadBlock(address, destination);
}

// Works byte by byte like MemReadBlock, so a register wider than a byte is written in pieces;
// MemWriteWord and MemWriteDword pass the full width on.
bool HardwareAccess::MemWriteBlock(std::uint32_t address, std::span<const std::uint8_t> source) {
  for (const std::uint8_t byte : source) {
    FlatWriteByte(address++, byte);
  }
  return true;
}

bool HardwareAccess::MemWritePage(std::uint32_t address,
                                  std::span<const std::uint8_t, 256> source) {
  return MemWriteBlock(address, source);
}

// With length 300, a 4-byte pattern and stride 1, the first window reads 256 bytes, tests 253
// candidates and leaves a budget of 48. The second window starts at start + 253 and tests 45 more,
// the last at start + 297, whose final byte is start + 300.
std::uint32_t HardwareAccess::MemSearch(std::uint32_t start, std::uint32_t length, Stride stride,
                                        Skip skip, std::span<const std::uint8_t> pattern) {
  // A pattern of 256 bytes or more would keep the budget from ever falling.
  if (pattern.empty() || pattern.size() > kMaxPatternLength)
    return NotFoundAddress;
  const auto patternLength = static_cast<std::uint32_t>(pattern.size());
  // A stride of 0 counts as 1; otherwise the candidate would never advance.
  const std::uint32_t step = stride.value == 0 ? 1 : stride.value;
  // Counts down per match, so a skip of 2 returns the third. Overlapping matches count separately:
  // at stride 1, AA AA is found twice in AA AA AA.
  std::uint16_t matchesToSkip = skip.value;

  // `address` is always the candidate under examination; each window is read from the next
  // unexamined candidate.
  std::uint32_t address = start;
  std::uint32_t remaining = length;
  std::array<std::uint8_t, kWindowSize> window;
  while (remaining != 0) {
    std::uint32_t windowSize;
    if (remaining >= kWindowSize) {
      windowSize = kWindowSize;
      // The last patternLength - 1 bytes cannot begin a complete match in this window, so they are
      // not charged as searched; the next window reads them again.
      remaining -= kWindowSize - patternLength;
    } else {
      // The final window takes whatever budget is left, and zero ends the loop after it.
      windowSize = remaining;
      remaining = 0;
    }
    MemReadBlock(address, std::span(window).first(windowSize));
    // Has to come before the subtraction in the loop bound, which would wrap. Only the final
    // window can be this short, as a full one always exceeds the pattern.
    if (windowSize < patternLength)
      break;
    // The bound keeps each comparison inside the bytes just read. The 64-bit offset lets a very
    // large step pass the bound without wrapping back below it.
    for (std::uint64_t offset = 0; offset <= windowSize - patternLength; offset += step) {
      if (std::equal(pattern.begin(), pattern.end(),
                     window.begin() + static_cast<std::ptrdiff_t>(offset))) {
        if (matchesToSkip == 0)
          return address;
        --matchesToSkip;
      }
      // Runs for skipped matches too, and leaves address on the first candidate beyond this
      // window. With stride 16 and a 4-byte pattern the last offset is 240 and the next window
      // starts 256 bytes further on.
      address += step;
    }
  }
  return NotFoundAddress;
}

std::uint32_t HardwareAccess::MemSearch(std::uint32_t start, std::uint32_t length, Stride stride,
                                        Skip skip, const char* text) {
  // TextBytes returns a span, which selects the searching overload above and not this one again.
  return MemSearch(start, length, stride, skip, TextBytes(text));
}

std::uint32_t HardwareAccess::MemSearch(std::uint32_t start, std::uint32_t length, Stride stride,
                                        std::span<const std::uint8_t> pattern) {
  // Skip{0} asks for the first match.
  return MemSearch(start, length, stride, Skip{0}, pattern);
}

std::uint32_t HardwareAccess::MemSearch(std::uint32_t start, std::uint32_t length, Stride stride,
                                        const char* text) {
  return MemSearch(start, length, stride, Skip{0}, TextBytes(text));
}

std::uint32_t HardwareAccess::MemSearch(std::uint32_t start, std::uint32_t length, Skip skip,
                                        std::span<const std::uint8_t> pattern) {
  // Stride{1} tests every byte address. Stride and Skip being separate types is what tells this
  // form from the one that takes a stride.
  return MemSearch(start, length, Stride{1}, skip, pattern);
}

std::uint32_t HardwareAccess::MemSearch(std::uint32_t start, std::uint32_t length, Skip skip,
                                        const char* text) {
  return MemSearch(start, length, Stride{1}, skip, TextBytes(text));
}

std::uint32_t HardwareAccess::MemSearch(std::uint32_t start, std::uint32_t length,
                                        std::span<const std::uint8_t> pattern) {
  return MemSearch(start, length, Stride{1}, Skip{0}, pattern);
}

std::uint32_t HardwareAccess::MemSearch(std::uint32_t start, std::uint32_t length,
                                        const char* text) {
  return MemSearch(start, length, Stride{1}, Skip{0}, TextBytes(text));
}

std::uint32_t HardwareAccess::MemSearch(std::uint32_t start, std::uint32_t length, Stride stride,
                                        Skip skip, const base::DynString& pattern) {
  // An empty DynString becomes an empty pattern, so the search reads no memory and finds nothing.
  return MemSearch(start, length, stride, skip, StringBytes(pattern));
}

std::uint32_t HardwareAccess::MemSearch(std::uint32_t start, std::uint32_t length, Stride stride,
                                        const base::DynString& pattern) {
  return MemSearch(start, length, stride, Skip{0}, StringBytes(pattern));
}

std::uint32_t HardwareAccess::MemSearch(std::uint32_t start, std::uint32_t length, Skip skip,
                                        const base::DynString& pattern) {
  return MemSearch(start, length, Stride{1}, skip, StringBytes(pattern));
}

std::uint32_t HardwareAccess::MemSearch(std::uint32_t start, std::uint32_t length,
                                        const base::DynString& pattern) {
  return MemSearch(start, length, Stride{1}, Skip{0}, StringBytes(pattern));
}

}  // namespace trevlo::hw
