#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Inputs made of numbered pieces (the contents of several variables, say):
//
//   repeated: u16 length (little-endian), then `length` bytes; the length 0xFFFF stands for a
//   piece that is absent and has no bytes
//
// A piece cut short by the end of the input keeps the bytes that are there; pieces the input
// does not reach are absent.
namespace trevlo::fuzz {

inline constexpr std::uint16_t kAbsentChunk = 0xFFFF;

using Chunk = std::optional<std::span<const std::uint8_t>>;

// The first `count` pieces; `rest`, when given, gets what follows them.
inline std::vector<Chunk> DecodeChunks(std::span<const std::uint8_t> input, std::size_t count,
                                       std::span<const std::uint8_t>* rest = nullptr) {
  std::vector<Chunk> chunks(count);
  for (std::size_t i = 0; i < count && input.size() >= 2; ++i) {
    const std::size_t length = static_cast<std::size_t>(input[0] | (input[1] << 8));
    input = input.subspan(2);
    if (length == kAbsentChunk)
      continue;
    chunks[i] = input.first(std::min(length, input.size()));
    input = input.subspan(chunks[i]->size());
  }
  if (rest != nullptr)
    *rest = input;
  return chunks;
}

// A piece's bytes; an absent piece has none.
inline std::vector<std::uint8_t> ChunkBytes(const Chunk& chunk) {
  return chunk ? std::vector<std::uint8_t>(chunk->begin(), chunk->end())
               : std::vector<std::uint8_t>();
}

inline void EncodeChunk(std::vector<std::uint8_t>& out, const Chunk& chunk) {
  const std::size_t length = chunk ? chunk->size() : kAbsentChunk;
  out.push_back(static_cast<std::uint8_t>(length & 0xFF));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  if (chunk)
    out.insert(out.end(), chunk->begin(), chunk->end());
}

}  // namespace trevlo::fuzz
