#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// A file in a private folder of the machine's temporary directory, for the readers that take
// a file name. The folder is made at the first use and removed when the process ends.
namespace trevlo::fuzz {

// The private folder.
const std::filesystem::path& ScratchFolder();
// The path of the target's scratch file `name` in that folder, with `bytes` as its whole
// contents.
std::string WriteScratchFile(const std::string& name, std::span<const std::uint8_t> bytes);

}  // namespace trevlo::fuzz
