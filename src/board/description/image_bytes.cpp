#include "board/description/image_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board/description/toml_fields.h"

namespace trevlo::board::description {

std::shared_ptr<const ImageBytes> ImageBytes::Map(const NamedFile& file, const std::string& key) {
  if (file.size() == 0)
    return std::make_shared<const ImageBytes>(nullptr, 0);
  void* at =
      mmap(nullptr, static_cast<std::size_t>(file.size()), PROT_READ, MAP_PRIVATE, file.fd(), 0);
  if (at == MAP_FAILED) {
    throw DescriptionError(key + ": " + file.path().string() + ": its " +
                           std::to_string(file.size()) +
                           " bytes cannot be held: " + std::strerror(errno));
  }
  // A descriptor of its own for mapping the file into RAM; without one, RAM copies instead.
  const int fd = fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
  return std::make_shared<const ImageBytes>(static_cast<const std::uint8_t*>(at),
                                            static_cast<std::size_t>(file.size()), fd);
}

ImageBytes::~ImageBytes() {
  if (size_ != 0)
    munmap(const_cast<std::uint8_t*>(data_), size_);
  if (fd_ >= 0)
    close(fd_);
}

}  // namespace trevlo::board::description
