// The one rule for a file a user names as an output, against everything that can stand at
// its name.
#include "base/output_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>

#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace trevlo::base {
namespace {

namespace fs = std::filesystem;
using test_support::HostileKind;

// A whole-file output (replaced) and a streaming one (written in place).
enum class Output { kWhole, kStreaming };

bool Write(Output output, const fs::path& path, std::string& error) {
  const std::string_view text = "new";
  if (output == Output::kWhole)
    return WriteOutputFile(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
  const std::unique_ptr<StreamingOutput> out = StreamingOutput::Open(path, error);
  if (out == nullptr)
    return false;
  *out << text;
  return out->Close();
}

TEST(OutputFileTest, WritesOnlyARegularFileOrAFreeNameAndNeverThroughALink) {
  for (const HostileKind kind : test_support::AllHostileKinds()) {
    for (const Output output : {Output::kWhole, Output::kStreaming}) {
      SCOPED_TRACE(std::string(test_support::HostileKindName(kind)) +
                   (output == Output::kWhole ? ", whole file" : ", streaming"));
      test_support::TempDir dir;
      const fs::path path = dir.path() / "out.txt";
      const test_support::PlantedFile planted =
          Plant(kind, path, "canary", dir.path() / "elsewhere");
      struct stat before {};
      ::lstat(path.c_str(), &before);
      std::string error;
      const bool written = Write(output, path, error);  // never waits on the FIFO
      const bool writable = kind == HostileKind::kRegular || kind == HostileKind::kMissing ||
                            kind == HostileKind::kSparse ||
                            (kind == HostileKind::kHardLink && output == Output::kWhole);
      EXPECT_EQ(written, writable) << error;
      if (written) {
        EXPECT_EQ(test_support::ReadText(path), "new");
      } else {
        EXPECT_EQ(error.rfind(path.string() + ": ", 0), 0u) << error;
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "the name was replaced";
      }
      // A link's target and a hard link's other name keep their contents; a dangling link's
      // target is never made.
      if (kind == HostileKind::kDangling) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(planted.target)));
      } else if (kind == HostileKind::kLinkIn || kind == HostileKind::kLinkOut ||
                 kind == HostileKind::kHardLink) {
        EXPECT_EQ(test_support::ReadText(planted.target), "canary");
      }
      // No temporary is left beside the output.
      std::size_t entries = 0;
      for (const auto& entry : fs::directory_iterator(dir.path()))
        entries += entry.path().filename() != "elsewhere" &&
                   entry.path().filename().string().find(".tmp") != std::string::npos;
      EXPECT_EQ(entries, 0u);
    }
  }
}

TEST(OutputFileTest, AReplacementThatIsNotClosedLeavesTheOldFile) {
  test_support::TempDir dir;
  const std::string path = dir.Write("report.txt", "old");
  std::string error;
  {
    const std::unique_ptr<platform::DosFile> file = CreateReplacement(path, error);
    ASSERT_NE(file, nullptr) << error;
    const std::uint8_t half[] = {'n', 'e'};
    EXPECT_EQ(file->Write(half), 2u);
    EXPECT_EQ(test_support::ReadText(path), "old");  // nothing shows before the close
  }
  EXPECT_EQ(test_support::ReadText(path), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace trevlo::base
