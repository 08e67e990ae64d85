#pragma once

#include <cstddef>
#include <cstdint>

namespace trevlo::board::devices {

// The board's RAM: zero-filled at power-on. Reserved from the host lazily, so a board of
// 512 MiB costs only the pages the program touches.
class Ram {
 public:
  explicit Ram(std::uint32_t size);
  ~Ram();
  Ram(const Ram&) = delete;
  Ram& operator=(const Ram&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::uint32_t size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::uint32_t size_ = 0;
};

}  // namespace trevlo::board::devices
