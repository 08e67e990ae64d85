/*
 * Ties a scratch folder to the lifetime of a TempDir object and moves whole files to and from
 * strings byte for byte.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace trevlo::test_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the six X's in this string in place, so path_ has to be taken from it
  // afterwards.
  std::string pattern = (fs::temp_directory_path() / "trevlo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    std::abort();  // no test can go on without its folder
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& relative, std::string_view contents) const {
  const fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  WriteText(file, contents);
  return file.string();
}

std::string TempDir::Mkdir(const std::string& relative) const {
  const fs::path folder = path_ / relative;
  fs::create_directories(folder);
  return folder.string();
}

void WriteText(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace trevlo::test_support
