/*
 * Backs the RAM with one private anonymous mapping, which the kernel zero-fills, held for the
 * object's lifetime.
 */
#include "board/devices/ram.h"

#include <sys/mman.h>

#include <new>

namespace trevlo::board::devices {

Ram::Ram(std::uint32_t size) : size_(size) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap signals failure with MAP_FAILED, not a null pointer.
  if (memory == MAP_FAILED)
    throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(memory);
}

Ram::~Ram() {
  munmap(data_, size_);
}

}  // namespace trevlo::board::devices
