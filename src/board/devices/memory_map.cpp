/*
 * Routes physical addresses to RAM or to devices mapped above it. Map admits only regions that lie
 * past RAM and are disjoint, so an address has at most one taker. Read and Write hand an access
 * that fits in one region to its device whole and break up the rest into bytes, which ReadByte and
 * WriteByte route one by one. Load stores into RAM directly, without the write check that
 * WriteByte makes.
 */
#include "board/devices/memory_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/board_fault.h"

namespace trevlo::board::devices {

MemoryMap::MemoryMap(std::uint32_t ramSize) : ram_(ramSize) {
  if (ramSize < kFirmwareAreaBase + kFirmwareAreaSize)
    throw BoardFault("RAM below 1 MiB");
}

void MemoryMap::Map(std::uint32_t base, std::uint32_t size, MemoryDevice& device,
                    std::string name) {
  // Kept in 64 bits so that a region ending exactly at 4 GiB gives 0x100000000 and not 0.
  const std::uint64_t end = std::uint64_t{base} + size;
  char range[48];
  std::snprintf(range, sizeof range, "0x%08X-0x%08llX", base,
                static_cast<unsigned long long>(end - 1));
  if (size == 0 || end > (std::uint64_t{1} << 32)) {
    throw BoardFault(name + " at " + range + " does not fit below 4 GiB");
  }
  if (base < ram_.size())
    throw BoardFault(name + " at " + range + " overlaps RAM");
  for (const Region& r : regions_) {
    // Both ranges exclude their end, so regions that merely touch are allowed.
    if (base < std::uint64_t{r.base} + r.size && r.base < end) {
      throw BoardFault(name + " at " + range + " overlaps " + r.name);
    }
  }
  regions_.push_back(Region{base, size, &device, std::move(name)});
  // Sorting moves the entries, so a pointer from Find does not survive a later Map.
  std::sort(regions_.begin(), regions_.end(),
            [](const Region& a, const Region& b) { return a.base < b.base; });
}

const MemoryMap::Region* MemoryMap::Find(std::uint32_t address) const {
  for (const Region& r : regions_) {
    // One unsigned comparison tests both ends. Below the base the difference wraps to a huge
    // value: 0xEFFFFFFF against base 0xF0000000 gives 0xFFFFFFFF. That is never less than the
    // size, because regions end by 4 GiB.
    if (address - r.base < r.size)
      return &r;
  }
  return nullptr;
}

std::uint8_t MemoryMap::ReadByte(std::uint32_t address) {
  if (address < ram_.size())
    return *ram_.Bytes(address, 1);
  if (const Region* r = Find(address)) {
    return static_cast<std::uint8_t>(r->device->Read(address - r->base, 8));
  }
  return 0xFF;
}

void MemoryMap::WriteByte(std::uint32_t address, std::uint8_t value) {
  // An address in RAM that is not writable finds no region either, since regions start past RAM,
  // so the write is dropped.
  if (RamWritable(address)) {
    *ram_.Bytes(address, 1) = value;
  } else if (const Region* r = Find(address)) {
    r->device->Write(address - r->base, 8, value);
  }
}

std::uint32_t MemoryMap::Read(std::uint32_t address, unsigned width) {
  const unsigned bytes = width / 8;
  if (address >= ram_.size()) {
    const Region* r = Find(address);
    // Testing the size first keeps r->size - bytes from wrapping. In a region of 0x1000 bytes the
    // last offset for a whole 32-bit access is 0xFFC.
    if (r != nullptr && r->size >= bytes && address - r->base <= r->size - bytes) {
      return r->device->Read(address - r->base, width);
    }
  }
  std::uint32_t value = 0;
  // Reached for RAM, unmapped addresses and accesses that cross a region's end; bytes no one
  // answers read as 0xFF, and address + i wraps to 0 past 4 GiB.
  for (unsigned i = 0; i < bytes; ++i) {
    value |= std::uint32_t{ReadByte(address + i)} << (8 * i);
  }
  return value;
}

void MemoryMap::Write(std::uint32_t address, unsigned width, std::uint32_t value) {
  const unsigned bytes = width / 8;
  if (address >= ram_.size()) {
    const Region* r = Find(address);
    if (r != nullptr && r->size >= bytes && address - r->base <= r->size - bytes) {
      r->device->Write(address - r->base, width, value);
      return;
    }
  }
  for (unsigned i = 0; i < bytes; ++i) {
    WriteByte(address + i, static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

void MemoryMap::Load(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  // Compares against the room left, so a large address cannot overflow a sum.
  if (address > ram_.size() || bytes.size() > ram_.size() - address) {
    throw BoardFault("load past the end of RAM");
  }
  // An empty load at exactly the end of RAM passes the check above, and there is no byte there to
  // point at.
  if (!bytes.empty()) {
    std::memcpy(ram_.Bytes(address, static_cast<std::uint32_t>(bytes.size())), bytes.data(),
                bytes.size());
  }
}

}  // namespace trevlo::board::devices
