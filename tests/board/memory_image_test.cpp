// Memory images of gigabytes: mapped from their files rather than held in memory, and a
// clear refusal where even that is not possible. Images inside RAM read as if copied there
// in the board file's order, whatever their place, and the program's writes stay in RAM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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
  auto opened = instance::VirtualBoard::Open(inst());
  ASSERT_TRUE(opened) << opened.error();
  auto& board = *opened;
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

struct PlacedImage {
  std::uint32_t address;
  std::uint32_t size;
};

struct RamImagesCase {
  const char* name;
  std::vector<PlacedImage> images;  // in the board file's order
};

class RamImagesTest : public ::testing::TestWithParam<RamImagesCase> {};

// Image n's byte i: differs from image to image and from page to page.
std::uint8_t ImageByte(std::size_t n, std::uint32_t i) {
  return static_cast<std::uint8_t>(0x11 * (n + 1) + i * 7 + (i >> 12));
}

// Image n's file name.
std::string ImageFile(std::size_t n) {
  std::string name = "i";
  name += std::to_string(n);
  name += ".bin";
  return name;
}

TEST_P(RamImagesTest, ImagesReadAsCopiedInOrderAndWritesStayInRam) {
  constexpr std::uint32_t kRam = 32u << 20;
  testing::TempDir dir;
  std::string toml = "[memory]\nram_mib = 32\n";
  std::vector<std::uint8_t> expected(kRam, 0);
  std::vector<std::string> files;
  for (std::size_t n = 0; n < GetParam().images.size(); ++n) {
    const PlacedImage& image = GetParam().images[n];
    std::string bytes(image.size, '\0');
    for (std::uint32_t i = 0; i < image.size; ++i) {
      bytes[i] = static_cast<char>(ImageByte(n, i));
      expected[image.address + i] = ImageByte(n, i);
    }
    files.push_back(bytes);
    testing::WriteText(dir.path() / ImageFile(n), bytes);
    toml += "[[memory.image]]\naddress = ";
    toml += std::to_string(image.address);
    toml += "\nfile = \"";
    toml += ImageFile(n);
    toml += "\"\n";
  }
  auto board = testing::MakeBoard(toml, dir.path());
  ASSERT_NE(board, nullptr);
  testing::OpenAddressSpace(*board);
  platform::PhysicalMemory& memory = board->memory();
  // A write into each image's last page before anything reads it: it lands, its neighbours
  // keep the image's bytes, and the file stays as it was.
  for (const PlacedImage& image : GetParam().images) {
    const std::uint32_t at = image.address + image.size - 2;
    memory.Write16(at, 0xBEEF);
    expected[at] = 0xEF;
    expected[at + 1] = 0xBE;
  }
  // Every byte of every image and of the pages around it, by bytes and by double words that
  // cross page edges, after the writes.
  for (const PlacedImage& image : GetParam().images) {
    const std::uint32_t from = (image.address & ~0xFFFu) - (image.address >= 0x1000 ? 0x1000 : 0);
    const std::uint32_t to = ((image.address + image.size + 0xFFF) & ~0xFFFu) + 0x1000;
    for (std::uint32_t a = from; a < to; a += 509) {
      const std::uint32_t word = std::uint32_t{expected[a]} | std::uint32_t{expected[a + 1]} << 8 |
                                 std::uint32_t{expected[a + 2]} << 16 |
                                 std::uint32_t{expected[a + 3]} << 24;
      ASSERT_EQ(memory.Read32(a), word) << std::hex << "at 0x" << a;
    }
    for (std::uint32_t a = from; a < to; ++a)
      ASSERT_EQ(memory.Read8(a), expected[a]) << std::hex << "at 0x" << a;
  }
  for (std::size_t n = 0; n < files.size(); ++n)
    EXPECT_EQ(testing::ReadText(dir.path() / ImageFile(n)), files[n]);
}

INSTANTIATE_TEST_SUITE_P(
    Places, RamImagesTest,
    ::testing::Values(
        RamImagesCase{"AlignedWithPartPage", {{0x200000, 3 * 4096 + 100}}},
        RamImagesCase{"OffAPageEdge", {{0x300123, 2 * 4096 + 7}}},
        RamImagesCase{"LowInRam", {{0x1010, 4096}}},
        RamImagesCase{"WholePagesOnly", {{0x280000, 2 * 4096}}},
        // Later images over earlier ones: an unaligned one over a mapped one, a mapped one
        // over part of the unaligned one, a small one reaching into both.
        RamImagesCase{
            "LaterOverEarlier",
            {{0x400000, 5 * 4096}, {0x401800, 6144}, {0x402000, 4096 + 10}, {0x3FFF00, 0x300}}},
        RamImagesCase{"MappedOverUnaligned", {{0x500010, 4 * 4096}, {0x501000, 2 * 4096}}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace trevlo::board
