#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace trevlo::board {

// Replaces `path` with `bytes` so that a reader finds either the old or the new contents,
// never a mix: written to a temporary file beside it, flushed to disk, then renamed over
// it. False, with the reason in `error`, when any step fails (the old file then stays).
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string& error);

// A whole file's bytes; false, with the reason in `error`, when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, std::string& error);

}  // namespace trevlo::board
