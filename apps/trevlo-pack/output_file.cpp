/*
 * Writes an output under a temporary name in the target's directory and renames it into place. The
 * calls go Open, Write as often as needed, Close, then Commit; Write only records a failure, and
 * Close reports it. Until Commit succeeds, the destructor removes the temporary file.
 */
#include "output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace trevlo::pack {

// temporary_ is built from path_, not from the moved-from parameter, so path_ must stay declared
// first in the class.
OutputFile::OutputFile(std::filesystem::path path)
    : path_(std::move(path)),
      temporary_(path_.string() + ".partial-" + std::to_string(::getpid())) {}

OutputFile::~OutputFile() {
  file_.reset();
  if (!committed_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

bool OutputFile::Open(std::string& error) {
  file_ = base::StdioFile::Open(temporary_, "wb");
  if (file_ == nullptr) {
    error = "cannot create " + temporary_.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr || file_->Write(bytes) != bytes.size())
    writeFailed_ = true;
}

bool OutputFile::Close(std::string& error) {
  const bool closed = file_ != nullptr && file_->Close();
  file_.reset();
  if (!closed || writeFailed_) {
    error = "cannot write " + temporary_.string();
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error) {
  std::error_code ec;
  std::filesystem::rename(temporary_, path_, ec);
  if (ec) {
    error = "cannot rename " + temporary_.string() + " to " + path_.string() + ": " + ec.message();
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace trevlo::pack
