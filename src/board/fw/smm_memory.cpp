#include "board/fw/smm_memory.h"

#include <cstring>

namespace trevlo::board::fw {

bool RamSmmMemory::Read(std::uint32_t address, std::span<std::uint8_t> out) const {
  if (!Readable(address, out.size()))
    return false;
  if (!out.empty())
    std::memcpy(out.data(), memory_.ram().Bytes(address, static_cast<std::uint32_t>(out.size())),
                out.size());
  return true;
}

bool RamSmmMemory::Write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (!Writable(address, bytes.size()))
    return false;
  if (!bytes.empty())
    std::memcpy(memory_.ram().Bytes(address, static_cast<std::uint32_t>(bytes.size())),
                bytes.data(), bytes.size());
  return true;
}

}  // namespace trevlo::board::fw
