/*
 * Keeps a board's CMOS RAM as one raw file in its instance directory, and makes the contents a
 * board starts with while that file does not exist. The reader accepts only a file of exactly the
 * array's size. Both writers replace the file atomically and differ in how the folder's flush is
 * handled.
 */
#include "board/instance/board_state.h"

#include "base/atomic_file.h"
#include "base/bounded_file.h"

namespace trevlo::board::instance {

devices::CmosRtc::Contents InitialCmos(const description::BoardDescription& description) {
  devices::CmosRtc::Contents contents = devices::CmosRtc::PowerOnContents();
  // Runs are laid down in order, so where two overlap the later one wins.
  for (const description::ByteRun& run : description.cmosBytes) {
    for (std::size_t i = 0; i < run.values.size(); ++i)
      contents[run.start + i] = run.values[i];
  }
  return contents;
}

std::optional<devices::CmosRtc::Contents> ReadCmosState(const std::filesystem::path& dir,
                                                        std::string& error) {
  // Callers tell "no file yet" from a failure by the empty error, so text left from an earlier
  // call must go.
  error.clear();
  const std::filesystem::path path = dir / kCmosStateFile;
  devices::CmosRtc::Contents contents{};
  std::string bytes;
  const base::BoundedRead read =
      base::ReadBoundedFile(path, contents.size(), bytes, base::LinkRule::kRefuse);
  if (read.status == base::ReadStatus::kMissing)
    return std::nullopt;
  // A too-large file goes on to the size check below, whose message serves files that are too long
  // and too short alike.
  if (read.status != base::ReadStatus::kRead && read.status != base::ReadStatus::kTooLarge) {
    error = read.error;
    return std::nullopt;
  }
  if (read.size != contents.size()) {
    error = path.string() + ": holds " + std::to_string(read.size) + " bytes, not " +
            std::to_string(contents.size());
    return std::nullopt;
  }
  for (std::size_t i = 0; i < contents.size(); ++i) {
    contents[i] = static_cast<std::uint8_t>(bytes[i]);
  }
  return contents;
}

bool WriteCmosState(const std::filesystem::path& dir, const devices::CmosRtc::Contents& contents,
                    std::string& error) {
  return base::WriteFileAtomically(dir / kCmosStateFile, contents, error);
}

bool WriteCmosState(const std::filesystem::path& dir, const devices::CmosRtc::Contents& contents,
                    std::string& error, base::FolderFlush& folder) {
  return base::WriteFileAtomically(dir / kCmosStateFile, contents, error, folder);
}

}  // namespace trevlo::board::instance
