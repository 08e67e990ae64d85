/*
 * Builds small ELF and MZ headers in memory and checks the kind, status and end offset that
 * ReadProgramImage works out from them. The builders fill tables of cases, and Over turns their
 * bytes into the ReadAt that the parser takes. The accepted cases hold headers without the image
 * behind them, so the end has to come from header fields and not from the amount of data. Two more
 * tests read real executables through OverFile and compare the end with the file size.
 */
#include "formats/program_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "byte_reader.h"
#include "formats/little_endian.h"
#include "support/package_bytes.h"

namespace trevlo::formats {
namespace {

// The stream is held by reference and must outlive the returned reader.
ReadAt OverFile(std::ifstream& in) {
  return [&in](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
    // A read that ran into the end leaves the fail bit set, and every later seek and read would
    // then fail.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    // Near the end of the file this is a short count, which is what ReadAt reports.
    return static_cast<std::size_t>(in.gcount());
  };
}

// A hand-built little-endian ELF header with its program header table behind it.
std::vector<std::uint8_t> Elf(bool wide, std::uint64_t shoff, std::uint16_t shnum,
                              std::vector<test_support::ElfSegment> segments) {
  // A section header takes 64 bytes in ELF64 and 40 in ELF32.
  return test_support::ElfHeaders({.wide = wide,
                                   .shoff = shoff,
                                   .shentsize = static_cast<std::uint16_t>(wide ? 64 : 40),
                                   .shnum = shnum,
                                   .segments = std::move(segments)});
}

// The page count includes the last, possibly partial page, so (0x40, 3) means 2 * 512 + 0x40 =
// 1088 bytes; a last page of 0 bytes counts as full.
std::vector<std::uint8_t> Mz(std::uint16_t lastPageBytes, std::uint16_t pages) {
  std::vector<std::uint8_t> b(64);
  b[0] = 'M', b[1] = 'Z';
  StoreLe16(b, 2, lastPageBytes);
  StoreLe16(b, 4, pages);
  return b;
}

TEST(ProgramImageTest, EndFromTheHeader) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    ExecutableKind kind;
    std::uint64_t end;
  };
  // For ELF the end is the larger of the section table's end and the furthest segment end. With
  // the table at 0x100 it ends at 0x178, so the segment ending at 0x380 wins; with the table at
  // 0x400 the table wins. Segments need not be in file order, as the case without sections shows.
  const Case cases[] = {
      {"ELF32 section table last", Elf(false, 0x400, 3, {{0, 0x200}, {0x300, 0x80}}),
       ExecutableKind::kElf32, 0x400 + 3 * 40},
      {"ELF32 segment last", Elf(false, 0x100, 3, {{0, 0x200}, {0x300, 0x80}}),
       ExecutableKind::kElf32, 0x380},
      {"ELF32 no sections", Elf(false, 0, 0, {{0x1000, 0x10}, {0, 0x200}}), ExecutableKind::kElf32,
       0x1010},
      {"ELF64 section table last", Elf(true, 0x12345, 30, {{0, 0x2000}, {0x3000, 0x9000}}),
       ExecutableKind::kElf64, 0x12345 + 30 * 64},
      {"ELF64 segment last", Elf(true, 0x1000, 2, {{0, 0x2000}, {0x3000, 0x9000}}),
       ExecutableKind::kElf64, 0xC000},
      {"ELF64 header only", Elf(true, 0, 0, {}), ExecutableKind::kElf64, 64},
      {"MZ partial last page", Mz(0x40, 3), ExecutableKind::kMz, 2 * 512 + 0x40},
      {"MZ full last page", Mz(0, 3), ExecutableKind::kMz, 3 * 512},
      {"MZ one page", Mz(0x1C, 1), ExecutableKind::kMz, 0x1C},
  };
  for (const Case& c : cases) {
    const ProgramImage image = ReadProgramImage(Over(c.file));
    EXPECT_EQ(image.status, ProgramImageStatus::kOk) << c.what;
    EXPECT_EQ(image.kind, c.kind) << c.what;
    EXPECT_EQ(image.end, c.end) << c.what;
  }
}

TEST(ProgramImageTest, HeadersThatGiveNoEnd) {
  auto bigEndian = Elf(true, 0, 0, {});
  // Byte 5 of the ELF identification gives the byte order, and 2 is big-endian.
  bigEndian[5] = 2;
  auto shortPhentsize = Elf(false, 0, 0, {{0, 0x100}});
  // Offset 42 holds the program header entry size in ELF32, where an entry needs 32 bytes.
  StoreLe16(shortPhentsize, 42, 16);
  auto cutHeader = Elf(true, 0, 0, {});
  cutHeader.resize(40);
  auto cutTable = Elf(true, 0, 0, {{0, 0x100}, {0x100, 0x100}});
  // One missing byte cuts the second program header short.
  cutTable.resize(cutTable.size() - 1);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    ProgramImageStatus status;
  };
  // The overflow cases would wrap to small, plausible ends: 2^64 - 9 plus a 64-byte section header
  // gives 55, and a two-byte segment at 2^64 - 1 gives 1.
  const Case cases[] = {
      {"empty", {}, ProgramImageStatus::kUnknownHeader},
      {"zip", {'P', 'K', 3, 4, 0, 0, 0, 0}, ProgramImageStatus::kUnknownHeader},
      {"big-endian ELF", bigEndian, ProgramImageStatus::kUnknownHeader},
      {"MZ without pages", Mz(0x40, 0), ProgramImageStatus::kMalformed},
      {"MZ last page over 512", Mz(513, 2), ProgramImageStatus::kMalformed},
      {"MZ cut inside the header", {'M', 'Z', 0x40, 0}, ProgramImageStatus::kTruncated},
      {"ELF section table end overflows", Elf(true, ~std::uint64_t{0} - 8, 1, {}),
       ProgramImageStatus::kMalformed},
      {"ELF segment end overflows", Elf(true, 0, 0, {{~std::uint64_t{0}, 2}}),
       ProgramImageStatus::kMalformed},
      {"ELF program header entries too small", shortPhentsize, ProgramImageStatus::kMalformed},
      {"ELF cut inside the header", cutHeader, ProgramImageStatus::kTruncated},
      {"ELF cut inside the program header table", cutTable, ProgramImageStatus::kTruncated},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadProgramImage(Over(c.file)).status, c.status) << c.what;
}

// Executables straight from the linker: their image is the whole file.
void ExpectImageIsWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A failed assertion returns from this helper alone; the calling test goes on.
  ASSERT_TRUE(in) << path;
  const ProgramImage image = ReadProgramImage(OverFile(in));
  EXPECT_EQ(image.status, ProgramImageStatus::kOk) << path;
  EXPECT_EQ(image.kind, ExecutableKind::kElf64) << path;
  EXPECT_EQ(image.end, std::filesystem::file_size(path)) << path;
}

TEST(ProgramImageTest, ThisTestProgramEndsAtItsFileSize) {
  // Resolving the link makes failure messages name the real program.
  ExpectImageIsWholeFile(std::filesystem::read_symlink("/proc/self/exe"));
}

TEST(ProgramImageTest, TrevloKitEndsAtItsFileSize) {
  const std::filesystem::path kit = std::filesystem::path(TREVLO_BINARY_DIR) / "bin/trevlo-kit";
  if (!std::filesystem::exists(kit))
    GTEST_SKIP() << kit << " is not built";
  ExpectImageIsWholeFile(kit);
}

}  // namespace
}  // namespace trevlo::formats
