#pragma once

#include <cstdint>

#include "formats/read_at.h"

namespace trevlo::formats {

// Where an executable's program image ends, as its own header tells. A flash package is the
// tool's executable with the package appended, so this is where the package begins.
//
// - DOS MZ: the header's page count (u16 at 4) and the bytes used in the last page (u16 at 2,
//   0 meaning a full page of 512): (pages - 1) * 512 + last-page bytes.
// - ELF, 32 and 64-bit, little-endian: the greatest end among the ELF header, the program
//   header table, every segment's file contents (p_offset + p_filesz) and the section header
//   table (e_shoff + e_shnum * e_shentsize). Linkers put the section header table last, so
//   for a plain executable this is its file size.
enum class ExecutableKind { kUnknown, kMz, kElf32, kElf64 };

enum class ProgramImageStatus {
  kOk,
  kUnknownHeader,  // neither an MZ nor a little-endian ELF header
  kTruncated,      // the data ends inside the header or the program header table
  kMalformed,      // header values that describe no image (no pages, sizes that overflow)
};

struct ProgramImage {
  ProgramImageStatus status = ProgramImageStatus::kUnknownHeader;
  ExecutableKind kind = ExecutableKind::kUnknown;
  std::uint64_t end = 0;  // valid when status is kOk
};

ProgramImage ReadProgramImage(const ReadAt& read);

// "MZ", "ELF32", "ELF64" or "unknown".
const char* ExecutableKindName(ExecutableKind kind);
// A short English description of the status, for callers that report it.
const char* ProgramImageStatusText(ProgramImageStatus status);

}  // namespace trevlo::formats
