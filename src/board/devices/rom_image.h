#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "board/description/image_bytes.h"
#include "board/devices/memory_map.h"

namespace trevlo::board::devices {

// A raw memory image mapped above RAM (a flash part's window, say): read-only, writes are
// ignored as a ROM ignores them.
class RomImage : public MemoryDevice {
 public:
  explicit RomImage(std::shared_ptr<const description::ImageBytes> image)
      : image_(std::move(image)), bytes_(image_->bytes()) {}

  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }

  std::uint32_t Read(std::uint32_t offset, unsigned width) override;
  void Write(std::uint32_t, unsigned, std::uint32_t) override {}

 private:
  std::shared_ptr<const description::ImageBytes> image_;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace trevlo::board::devices
