#include "board/fw/image_state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/bounded_file.h"
#include "board/board_fault.h"
#include "board/fw/board_firmware.h"

namespace trevlo::board::fw {

std::optional<ImageState> ReadImageState(const std::filesystem::path& dir, std::uint64_t maxSize,
                                         std::size_t mappedSize) {
  const std::filesystem::path path = dir / BoardFirmware::kImageStateFile;
  base::BoundedRead opened;
  const base::UniqueFd file = base::OpenRegularFile(path, base::LinkRule::kRefuse, opened);
  if (opened.status == base::ReadStatus::kMissing)
    return std::nullopt;
  if (!file.valid())
    throw BoardFault(opened.error);
  const std::uint64_t size = opened.size;
  if (size == 0 || size > maxSize)
    throw BoardFault(path.string() + ": holds " + std::to_string(size) +
                     " bytes, not a firmware image of 1 byte to 64 MiB");
  ImageState state;
  state.size = size;
  state.mapped.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, mappedSize)));
  const std::uint64_t from = size - state.mapped.size();
  for (std::size_t done = 0; done < state.mapped.size();) {
    const ssize_t got = ::pread(file.get(), state.mapped.data() + done, state.mapped.size() - done,
                                static_cast<off_t>(from + done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      throw BoardFault(path.string() + ": cannot be read");
    done += static_cast<std::size_t>(got);
  }
  return state;
}

}  // namespace trevlo::board::fw

namespace trevlo::board::fw {

std::unique_ptr<ImageStateWriter> ImageStateWriter::Create(const std::filesystem::path& dir,
                                                           std::string& error) {
  base::AtomicFileWriter out;
  if (!out.Begin(dir / BoardFirmware::kImageStateFile, error))
    return nullptr;
  return std::unique_ptr<ImageStateWriter>(new ImageStateWriter(std::move(out)));
}

bool ImageStateWriter::Write(std::span<const std::uint8_t> bytes, std::string& error) {
  // An empty failure_ stands for success here and in Commit, so a failure without a text must be
  // given one.
  if (failure_.empty() && !out_.Write(bytes, failure_) && failure_.empty())
    failure_ = "the image could not be written";
  error = failure_;
  return failure_.empty();
}

bool ImageStateWriter::Commit(std::string& error, base::FolderFlush& folder) {
  if (!failure_.empty()) {
    error = failure_;
    out_.Abandon();
    return false;
  }
  return out_.Commit(error, folder);
}

}  // namespace trevlo::board::fw
