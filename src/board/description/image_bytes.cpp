/*
 * Maps a board file's image read-only into memory and hands it out through a shared pointer; the
 * last holder to let go unmaps it.
 */
#include "board/description/image_bytes.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "board/description/toml_fields.h"

namespace trevlo::board::description {

std::shared_ptr<const ImageBytes> ImageBytes::Map(const NamedFile& file, const std::string& key) {
  // mmap refuses a length of zero, so an empty file becomes a null pointer with size 0.
  if (file.size() == 0)
    return std::make_shared<const ImageBytes>(nullptr, 0);
  void* at =
      mmap(nullptr, static_cast<std::size_t>(file.size()), PROT_READ, MAP_PRIVATE, file.fd(), 0);
  if (at == MAP_FAILED) {
    throw DescriptionError(key + ": " + file.path().string() + ": its " +
                           std::to_string(file.size()) +
                           " bytes cannot be held: " + std::strerror(errno));
  }
  return std::make_shared<const ImageBytes>(static_cast<const std::uint8_t*>(at),
                                            static_cast<std::size_t>(file.size()));
}

ImageBytes::~ImageBytes() {
  // Size 0 marks the empty image, for which nothing was mapped.
  if (size_ != 0)
    munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace trevlo::board::description
