#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trevlo::test_support {

// A fresh folder of its own under the system's temporary directory, removed with everything
// in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `relative` in the folder.
  std::string File(const std::string& relative) const { return (path_ / relative).string(); }
  // Writes a file in the folder (its parents made, the bytes as given) and returns its path.
  std::string Write(const std::string& relative, std::string_view contents) const;
  // Makes a folder in the folder (its parents too) and returns its path.
  std::string Mkdir(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// A whole file written from `text`, or read as text (empty when it cannot be read).
void WriteText(const std::filesystem::path& path, std::string_view text);
std::string ReadText(const std::filesystem::path& path);

}  // namespace trevlo::test_support
