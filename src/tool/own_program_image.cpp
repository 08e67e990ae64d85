/*
 * Lets the program image parser read an open DOS file at whatever offset it asks for. The returned
 * callable holds the file by reference, so the file must outlive it.
 */
#include "tool/own_program_image.h"

namespace trevlo::tool {

formats::ReadAt FileReadAt(platform::DosFile& file) {
  return [&file](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        !file.Seek(static_cast<std::int64_t>(offset), platform::SeekOrigin::kBegin))
      return 0;
    std::size_t got = 0;
    // A read may bring fewer bytes than asked for, so reading goes on until the buffer is full or
    // a read gives 0.
    while (got < buffer.size()) {
      const std::size_t n = file.Read(buffer.subspan(got));
      if (n == 0)
        break;
      got += n;
    }
    return got;
  };
}

formats::ProgramImage ReadOwnProgramImage(platform::DosFile& file) {
  return formats::ReadProgramImage(FileReadAt(file));
}

}  // namespace trevlo::tool
