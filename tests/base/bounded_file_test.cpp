// The one bounded read of every file a program reads, against everything that can stand
// where the file should be.
#include "base/bounded_file.h"

#include <gtest/gtest.h>

#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace trevlo::base {
namespace {

using test_support::HostileKind;

TEST(BoundedFileTest, ReadsOnlyARegularFileWithinItsLimit) {
  struct Expect {
    ReadStatus refusingLinks;
    ReadStatus followingLinks;
  };
  const auto expected = [](HostileKind kind) -> Expect {
    switch (kind) {
      case HostileKind::kRegular:
      case HostileKind::kHardLink:  // the same file under another name
        return {ReadStatus::kRead, ReadStatus::kRead};
      case HostileKind::kMissing:
        return {ReadStatus::kMissing, ReadStatus::kMissing};
      case HostileKind::kLinkIn:
      case HostileKind::kLinkOut:
        return {ReadStatus::kRefused, ReadStatus::kRead};
      case HostileKind::kDangling:
        return {ReadStatus::kRefused, ReadStatus::kMissing};
      case HostileKind::kSparse:
        return {ReadStatus::kTooLarge, ReadStatus::kTooLarge};
      case HostileKind::kFifo:
      case HostileKind::kDevice:
      case HostileKind::kFolder:
        break;
    }
    return {ReadStatus::kRefused, ReadStatus::kRefused};
  };
  for (const HostileKind kind : test_support::AllHostileKinds()) {
    for (const LinkRule links : {LinkRule::kRefuse, LinkRule::kFollow}) {
      SCOPED_TRACE(std::string(test_support::HostileKindName(kind)) +
                   (links == LinkRule::kRefuse ? ", links refused" : ", links followed"));
      test_support::TempDir dir;
      const std::filesystem::path path = dir.path() / "state.bin";
      Plant(kind, path, "12345678", dir.path() / "elsewhere");
      std::string bytes = "left over";
      // A FIFO with no writer would hang an open without O_NONBLOCK: this returns at once.
      const BoundedRead read = ReadBoundedFile(path, 8, bytes, links);
      const Expect want = expected(kind);
      EXPECT_EQ(read.status, links == LinkRule::kRefuse ? want.refusingLinks : want.followingLinks)
          << read.error;
      if (read.ok()) {
        EXPECT_EQ(bytes, "12345678");
      } else {
        EXPECT_EQ(read.error.rfind(path.string() + ": ", 0), 0u) << read.error;
      }
      if (kind == HostileKind::kSparse) {
        // The size comes from the open file, before anything is read.
        EXPECT_EQ(read.size, std::uint64_t{6} << 30);
        EXPECT_NE(read.error.find("holds 6442450944 bytes"), std::string::npos) << read.error;
      }
    }
  }
}

TEST(BoundedFileTest, TheLimitIsTheLargestSizeAllowed) {
  test_support::TempDir dir;
  const std::string path = dir.Write("f", "123456789");
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(ReadBoundedFile(path, 9, bytes, LinkRule::kRefuse).status, ReadStatus::kRead);
  EXPECT_EQ(bytes.size(), 9u);
  const BoundedRead over = ReadBoundedFile(path, 8, bytes, LinkRule::kRefuse);
  EXPECT_EQ(over.status, ReadStatus::kTooLarge);
  EXPECT_EQ(over.size, 9u);
  EXPECT_EQ(ReadBoundedFile(dir.Write("empty", ""), 0, bytes, LinkRule::kRefuse).status,
            ReadStatus::kRead);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace trevlo::base
