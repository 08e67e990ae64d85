#include "board/instance/board_state.h"

#include "base/atomic_file.h"

namespace trevlo::board::instance {

devices::CmosRtc::Contents InitialCmos(const description::BoardDescription& description) {
  devices::CmosRtc::Contents contents = devices::CmosRtc::PowerOnContents();
  for (const description::ByteRun& run : description.cmosBytes) {
    for (std::size_t i = 0; i < run.values.size(); ++i)
      contents[run.start + i] = run.values[i];
  }
  return contents;
}

std::optional<devices::CmosRtc::Contents> ReadCmosState(const std::filesystem::path& dir,
                                                        std::string& error) {
  error.clear();
  const std::filesystem::path path = dir / kCmosStateFile;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    return std::nullopt;
  std::string bytes;
  if (!base::ReadWholeFile(path, bytes, error))
    return std::nullopt;
  devices::CmosRtc::Contents contents{};
  if (bytes.size() != contents.size()) {
    error = path.string() + ": holds " + std::to_string(bytes.size()) + " bytes, not " +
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
