#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "board/devices/memory_map.h"
#include "board/devices/ram.h"
#include "board/devices/tracer.h"
#include "platform/low_memory.h"

namespace trevlo::board::seam {

// Buffers in conventional RAM between 0x10000 and 0x9FFFF, each starting on a paragraph
// (16 bytes), first fit. Their copies in and out are the program's memory accesses and
// are traced byte by byte. A buffer's range is checked on every copy: a copy outside it
// is a BoardFault. A buffer that outlives its board releases nothing and faults on use.
class BoardLowMemory : public platform::LowMemory {
 public:
  static constexpr std::uint32_t kBase = devices::MemoryMap::kLowMemoryBase;
  static constexpr std::uint32_t kEnd = devices::MemoryMap::kLowMemoryEnd;

  BoardLowMemory(devices::Ram& ram, devices::Tracer& tracer);

  std::unique_ptr<platform::LowBuffer> Allocate(std::uint32_t size) override;

  // Bytes handed out and not yet released, in paragraphs' worth.
  std::uint32_t bytesInUse() const;

  struct Arena {
    devices::Ram& ram;
    devices::Tracer& tracer;
    std::map<std::uint32_t, std::uint32_t> used;  // start -> length rounded to paragraphs
  };

 private:
  std::shared_ptr<Arena> arena_;
};

}  // namespace trevlo::board::seam
