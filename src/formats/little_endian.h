#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Explicit little-endian access to fixed-layout records held as bytes. Every record the
// system exchanges with firmware or files is encoded and decoded through these.
namespace trevlo::formats {

inline std::uint16_t LoadLe16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t LoadLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// A 24-bit field (a PCI class code, say), in the low three bytes of the result.
inline std::uint32_t LoadLe24(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset] | (bytes[offset + 1] << 8) |
                                    (bytes[offset + 2] << 16));
}

inline std::uint64_t LoadLe64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint64_t>(LoadLe32(bytes, offset)) |
         (static_cast<std::uint64_t>(LoadLe32(bytes, offset + 4)) << 32);
}

inline void StoreLe16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The low three bytes of `value`.
inline void StoreLe24(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 3; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

inline void StoreLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

inline void StoreLe64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  StoreLe32(bytes, offset, static_cast<std::uint32_t>(value));
  StoreLe32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace trevlo::formats
