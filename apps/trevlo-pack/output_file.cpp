#include "output_file.h"

#include "base/output_file.h"

namespace trevlo::pack {

bool OutputFile::Open(std::string& error) {
  if (!base::OutputNameUsable(path_, error) || !out_.Begin(path_, error)) {
    error = "cannot write " + error;
    return false;
  }
  return true;
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (writeError_.empty() && !out_.Write(bytes, writeError_) && writeError_.empty())
    writeError_ = path_.string() + ": the output was not begun";
}

bool OutputFile::Close(std::string& error) {
  if (!writeError_.empty() || !out_.active()) {
    error = "cannot write " + (writeError_.empty() ? path_.string() : writeError_);
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (!out_.Commit(error)) {
    error = "cannot write " + error;
    return false;
  }
  return true;
}

}  // namespace trevlo::pack
