// Memory images of gigabytes: mapped from their files rather than held in memory, and a
// clear refusal where even that is not possible.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "board_fixture.h"
#include "support/program_run.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr std::uint32_t kImageAt = 0x20000000;

// A board instance whose board file maps `size` bytes of big.bin (sparse: it costs no disk)
// above RAM; the image begins with "HEAD" and ends with "TAIL".
class MemoryImageTest : public ::testing::Test {
 protected:
  void MakeInstance(std::uint64_t size) {
    fs::create_directories(inst() / "C");
    testing::WriteText(inst() / "board.toml",
                       "[memory]\nram_mib = 32\n[[memory.image]]\naddress = 0x20000000\n"
                       "file = \"big.bin\"\n");
    const int fd = open((inst() / "big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(pwrite(fd, "HEAD", 4, 0), 4);
    ASSERT_EQ(pwrite(fd, "TAIL", 4, static_cast<off_t>(size - 4)), 4);
    close(fd);
  }
  fs::path inst() const { return dir_.path() / "inst"; }

  // trevlo-board info on the instance with `limit` (a shell ulimit option) in force.
  test_support::ProgramRun InfoUnder(const std::string& limit) const {
    return test_support::RunProgram("/bin/sh",
                                    "-c 'ulimit " + limit + " && exec \"$0\" info \"$1\"' '" +
                                        test_support::BuiltProgram("trevlo-board").string() +
                                        "' '" + inst().string() + "'",
                                    dir_.path());
  }

  testing::TempDir dir_;
};

TEST_F(MemoryImageTest, AnImageOfGigabytesIsReadWhereItIsMapped) {
  constexpr std::uint64_t kSize = std::uint64_t{3} << 30;
  MakeInstance(kSize);
  std::string error;
  auto board = instance::VirtualBoard::Open(inst(), error);
  ASSERT_NE(board, nullptr) << error;
  testing::OpenAddressSpace(*board);
  EXPECT_EQ(board->memory().Read32(kImageAt), 0x44414548u);  // "HEAD"
  EXPECT_EQ(board->memory().Read32(static_cast<std::uint32_t>(kImageAt + kSize - 4)),
            0x4C494154u);  // "TAIL"
  EXPECT_EQ(board->memory().Read8(kImageAt + 0x1000), 0u);
}

TEST_F(MemoryImageTest, InfoOnAGigabyteImageNeedsNoMemoryForIt) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's own memory does not fit under a data limit";
  // 2 GiB of image with at most 512 MiB of data memory for the program.
  MakeInstance(std::uint64_t{2} << 30);
  const test_support::ProgramRun run = InfoUnder("-d 524288");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nimage: 0x20000000 big.bin\n"), std::string::npos) << run.out;
}

TEST_F(MemoryImageTest, AnImageThatCannotBeHeldIsAClearError) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's own address space does not fit under a limit";
  // 3 GiB of image where the program may use 1 GiB of address space.
  MakeInstance(std::uint64_t{3} << 30);
  const test_support::ProgramRun run = InfoUnder("-v 1048576");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("memory.image[0].file: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("big.bin: its 3221225472 bytes cannot be held"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace trevlo::board
