// FileScanner's byte-level searches: a pattern, a four-digit hexadecimal number, a printable
// text.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/hex_text.h"
#include "formats/file_scanner.h"

namespace trevlo::formats {

namespace {

bool IsPrintable(int c) {
  return c >= 0x20 && c <= 0x7E;
}

bool IsControl(int c) {
  return c < 0x20 || c == 0x7F;
}

constexpr int kEndOfFile = std::char_traits<char>::eof();

}  // namespace

std::uint32_t FileScanner::ReadBlock(std::uint8_t* buffer, std::uint32_t size) {
  stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
  return static_cast<std::uint32_t>(stream.gcount());
}

bool FileScanner::FindBytes(std::span<const std::uint8_t> pattern, std::uint16_t skip,
                            std::int64_t start) {
  const std::size_t length = pattern.size();
  if (length == 0 || length >= kSearchBlockSize) {
    return false;
  }
  std::array<std::uint8_t, kSearchBlockSize> block{};
  std::int64_t position = start;
  for (;;) {
    if (!SeekInput(position)) {
      return false;
    }
    const std::uint32_t read = ReadBlock(block.data(), kSearchBlockSize);
    if (read < length) {
      return false;
    }
    // A full block examines positions 0 .. 499 - P and the next block starts at the first
    // position not examined; a short block (the end of the file) examines all it holds.
    const std::size_t candidates =
        read == kSearchBlockSize ? kSearchBlockSize - length : read - length + 1;
    for (std::size_t k = 0; k < candidates; ++k) {
      if (std::equal(pattern.begin(), pattern.end(), block.begin() + static_cast<long>(k))) {
        if (skip == 0) {
          matchPosition = position + static_cast<std::int64_t>(k);
          return true;
        }
        --skip;
      }
    }
    if (read < kSearchBlockSize) {
      return false;
    }
    position += static_cast<std::int64_t>(candidates);
  }
}

bool FileScanner::FindBytes(const char* text, std::uint16_t skip, std::int64_t start) {
  if (text == nullptr) {
    return false;
  }
  return FindBytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)),
      skip, start);
}

bool FileScanner::FindHexNumber(std::int64_t start, std::uint16_t& value, std::int64_t& position) {
  if (!SeekInput(start)) {
    return false;
  }
  unsigned run = 0;
  unsigned number = 0;
  for (std::int64_t at = start;; ++at) {
    const int c = stream.get();
    if (c == kEndOfFile) {
      return false;
    }
    const int digit = base::HexDigitValue(static_cast<char>(c));
    if (digit < 0) {
      run = 0;
      number = 0;
      continue;
    }
    number = ((number << 4) | static_cast<unsigned>(digit)) & 0xFFFF;
    if (++run == 4) {
      value = static_cast<std::uint16_t>(number);
      position = at - 3;
      return true;
    }
  }
}

bool FileScanner::FindText(std::int64_t start, base::DynString& text, std::int64_t& position) {
  if (!SeekInput(start)) {
    return false;
  }
  int c = stream.get();
  std::int64_t at = start;
  while (c != kEndOfFile && !IsPrintable(c)) {
    c = stream.get();
    ++at;
  }
  if (c == kEndOfFile) {
    return false;
  }
  std::string found;
  while (c != kEndOfFile && !IsControl(c) &&
         found.size() < static_cast<std::size_t>(kMaxTextLength)) {
    found.push_back(static_cast<char>(c));
    c = stream.get();
  }
  text = base::DynString(found);
  position = at;
  return true;
}

}  // namespace trevlo::formats
