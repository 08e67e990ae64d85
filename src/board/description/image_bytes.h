#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "board/description/named_file.h"

namespace trevlo::board::description {

// The bytes of a memory image: its file mapped read-only, so that an image of any size the
// address space takes costs no memory of its own and is never held twice. Whoever places it
// shares the one mapping; RAM that the image lies in maps the file itself in its own place
// (devices/ram.h), through the descriptor kept open for that.
class ImageBytes {
 public:
  // Maps `file`; throws DescriptionError beginning with `key` when it cannot be mapped.
  static std::shared_ptr<const ImageBytes> Map(const NamedFile& file, const std::string& key);

  // `fd`, when not -1, is the file's descriptor, which the bytes then own.
  ImageBytes(const std::uint8_t* data, std::size_t size, int fd = -1)
      : data_(data), size_(size), fd_(fd) {}
  ~ImageBytes();
  ImageBytes(const ImageBytes&) = delete;
  ImageBytes& operator=(const ImageBytes&) = delete;

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The file, open for reading, or -1.
  int fd() const { return fd_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  int fd_;
};

}  // namespace trevlo::board::description
