/*
 * Works out where an executable ends from its headers, starting with the first 64 bytes and
 * choosing the MZ or ELF path by the magic bytes there. The MZ path is arithmetic on two header
 * fields, while the ELF path reads on through the program header table and keeps the greatest end
 * it meets. Both ELF classes share one routine, steered by a table of field offsets. The end comes
 * from header values and is not compared with the length of the data.
 */
#include "formats/program_image.h"

#include <algorithm>
#include <array>

#include "formats/little_endian.h"

namespace trevlo::formats {
namespace {

constexpr std::uint64_t kMzPageSize = 512;

ProgramImage Result(ProgramImageStatus status, ExecutableKind kind, std::uint64_t end = 0) {
  return ProgramImage{status, kind, end};
}

ProgramImage MzImage(std::span<const std::uint8_t> header) {
  const std::uint16_t lastPageBytes = LoadLe16(header, 2);
  const std::uint16_t pages = LoadLe16(header, 4);
  // Zero pages must be refused here, because pages - 1u below would wrap to a huge count.
  if (pages == 0 || lastPageBytes > kMzPageSize)
    return Result(ProgramImageStatus::kMalformed, ExecutableKind::kMz);
  const std::uint64_t last = lastPageBytes == 0 ? kMzPageSize : lastPageBytes;
  // With 3 pages and 80 bytes in the last, the end is 2 * 512 + 80 = 1104; with 0 in the last-page
  // field it is 1536.
  return Result(ProgramImageStatus::kOk, ExecutableKind::kMz, (pages - 1u) * kMzPageSize + last);
}

// The layout differences between the two ELF classes.
struct ElfLayout {
  ExecutableKind kind;
  std::size_t headerSize;
  std::size_t phoff, shoff, phentsize, phnum, shentsize, shnum;  // header field offsets
  std::size_t minPhentsize;
  std::size_t pOffset, pFilesz;  // program header field offsets
  bool wide;                     // 64-bit addresses and offsets
};

// The values are positional, so a member added to ElfLayout needs its value at the same place in
// both rows.
constexpr ElfLayout kElf32{ExecutableKind::kElf32, 52, 28, 32, 42, 44, 46, 48, 32, 4, 16, false};
constexpr ElfLayout kElf64{ExecutableKind::kElf64, 64, 32, 40, 54, 56, 58, 60, 56, 8, 32, true};

std::uint64_t LoadOffset(std::span<const std::uint8_t> bytes, std::size_t at, bool wide) {
  return wide ? LoadLe64(bytes, at) : LoadLe32(bytes, at);
}

// a + b, false when it overflows.
bool Add(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) {
  // Unsigned addition wraps, so a sum that overflowed is smaller than either operand.
  sum = a + b;
  return sum >= a;
}

ProgramImage ElfImage(const ReadAt& read, std::span<const std::uint8_t> header, std::size_t got,
                      const ElfLayout& l) {
  const auto malformed = Result(ProgramImageStatus::kMalformed, l.kind);
  // The header buffer is 64 zero-filled bytes whatever was read, so only got tells whether the
  // fields are real; an ELF32 header needs just 52.
  if (got < l.headerSize)
    return Result(ProgramImageStatus::kTruncated, l.kind);
  const std::uint64_t phoff = LoadOffset(header, l.phoff, l.wide);
  const std::uint64_t shoff = LoadOffset(header, l.shoff, l.wide);
  const std::uint16_t phentsize = LoadLe16(header, l.phentsize);
  const std::uint16_t phnum = LoadLe16(header, l.phnum);
  const std::uint16_t shentsize = LoadLe16(header, l.shentsize);
  const std::uint16_t shnum = LoadLe16(header, l.shnum);

  std::uint64_t end = l.headerSize;
  std::uint64_t tableEnd = 0;
  // A table without entries is skipped, so a stray offset for it cannot move the end.
  if (shnum != 0) {
    if (!Add(shoff, std::uint64_t{shnum} * shentsize, tableEnd))
      return malformed;
    end = std::max(end, tableEnd);
  }
  if (phnum != 0) {
    // Entries may be larger than the known layout: the loop steps by phentsize but reads only the
    // first minPhentsize bytes of each.
    if (phentsize < l.minPhentsize || !Add(phoff, std::uint64_t{phnum} * phentsize, tableEnd))
      return malformed;
    end = std::max(end, tableEnd);
    std::array<std::uint8_t, 56> entry{};
    const auto entryBytes = std::span(entry).first(l.minPhentsize);
    for (std::uint16_t i = 0; i < phnum; ++i) {
      // This offset cannot overflow, as i is below phnum and the end of the whole table passed Add
      // above.
      if (read(phoff + std::uint64_t{i} * phentsize, entryBytes) != entryBytes.size())
        return Result(ProgramImageStatus::kTruncated, l.kind);
      std::uint64_t segmentEnd = 0;
      if (!Add(LoadOffset(entryBytes, l.pOffset, l.wide), LoadOffset(entryBytes, l.pFilesz, l.wide),
               segmentEnd))
        return malformed;
      end = std::max(end, segmentEnd);
    }
  }
  return Result(ProgramImageStatus::kOk, l.kind, end);
}

}  // namespace

ProgramImage ReadProgramImage(const ReadAt& read) {
  std::array<std::uint8_t, 64> header{};
  const std::size_t got = read(0, header);
  // Both MZ size fields lie within the first 6 bytes, so a shorter read is truncated.
  if (got >= 2 &&
      ((header[0] == 'M' && header[1] == 'Z') || (header[0] == 'Z' && header[1] == 'M')))
    return got < 6 ? Result(ProgramImageStatus::kTruncated, ExecutableKind::kMz) : MzImage(header);
  const bool elf = got >= 6 && header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' &&
                   header[3] == 'F' && header[5] == 1;  // EI_DATA: little-endian
  if (elf && header[4] == 1)
    return ElfImage(read, header, got, kElf32);
  if (elf && header[4] == 2)
    return ElfImage(read, header, got, kElf64);
  return Result(ProgramImageStatus::kUnknownHeader, ExecutableKind::kUnknown);
}

const char* ExecutableKindName(ExecutableKind kind) {
  switch (kind) {
    case ExecutableKind::kMz:
      return "MZ";
    case ExecutableKind::kElf32:
      return "ELF32";
    case ExecutableKind::kElf64:
      return "ELF64";
    case ExecutableKind::kUnknown:
      break;
  }
  return "unknown";
}

const char* ProgramImageStatusText(ProgramImageStatus status) {
  switch (status) {
    case ProgramImageStatus::kOk:
      return "ok";
    case ProgramImageStatus::kUnknownHeader:
      return "not an MZ or little-endian ELF executable";
    case ProgramImageStatus::kTruncated:
      return "the file ends inside the executable's headers";
    case ProgramImageStatus::kMalformed:
      return "the executable's header describes no valid image";
  }
  return "unknown status";
}

}  // namespace trevlo::formats
