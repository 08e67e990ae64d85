/*
 * Holds the registers in a map filled once at construction; Read and Write return false, changing
 * nothing, when the access is not allowed.
 */
#include "board/devices/msr_file.h"

namespace trevlo::board::devices {

MsrFile::MsrFile(const std::vector<description::MsrDesc>& msrs) {
  // A number listed twice keeps its last entry.
  for (const description::MsrDesc& msr : msrs)
    entries_[msr.number] = Entry{msr.value, msr.writable};
}

bool MsrFile::Read(std::uint32_t number, std::uint64_t& value) const {
  const auto it = entries_.find(number);
  if (it == entries_.end())
    return false;
  value = it->second.value;
  return true;
}

bool MsrFile::Write(std::uint32_t number, std::uint64_t value) {
  const auto it = entries_.find(number);
  if (it == entries_.end() || !it->second.writable)
    return false;
  it->second.value = value;
  return true;
}

const std::uint64_t* MsrFile::Watch(std::uint32_t number) const {
  const auto it = entries_.find(number);
  // Map nodes do not move and none is erased, so the pointer also sees later writes.
  return it == entries_.end() ? nullptr : &it->second.value;
}

}  // namespace trevlo::board::devices
