#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace trevlo::tool {

// The search by which the tool finds its records in its own file. From a start position it
// looks for a '$'; there it takes a block of L bytes beginning with that '$'. The block is the
// record when its first bytes are the signature. Otherwise the search goes on behind the
// block: the L - 1 bytes that followed the '$' are never looked at again, so a record whose
// '$' lies among them is not found. A block cut short by the end of the file is the record
// only when the whole signature was read.
//
// The file is read in blocks of a fixed buffer size, so memory does not grow with the file.

// One block the scan takes: it begins with a '$' and holds L bytes, fewer when the file ends.
struct ScanBlock {
  std::uint64_t offset = 0;
  std::span<const std::uint8_t> bytes;  // valid until the next call of Next
  bool matches = false;
};

class SignatureScan {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{128} * 1024;

  // Scans `file` from `start` for `signature` (which must outlive the scan) with blocks of
  // `blockLength` bytes. The buffer is at least one block long.
  SignatureScan(platform::DosFile& file, std::uint64_t start, std::string_view signature,
                std::size_t blockLength, std::size_t bufferSize = kDefaultBufferSize);

  // The next block in file order; false at the end of the file.
  bool Next(ScanBlock& block);
  // The next block that matches, passing over the others; false at the end of the file.
  bool NextMatch(ScanBlock& block);

 private:
  bool Advance(ScanBlock& block, bool matchesOnly);
  // Moves the bytes from `from` to the buffer's start and fills the rest from the file.
  void Refill(std::size_t from);

  platform::DosFile& file_;
  std::string_view signature_;
  std::size_t blockLength_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bufferOffset_;  // file offset of buffer_[0]
  std::size_t filled_ = 0;      // bytes of buffer_ that hold file data
  std::size_t next_ = 0;        // first byte of buffer_ not yet examined
  bool atEnd_ = false;          // the file has no bytes behind buffer_[filled_ - 1]
};

// Where the first matching block was found.
struct ScanMatch {
  bool found = false;
  std::uint64_t offset = 0;
  std::size_t length = 0;  // bytes read; below the block length when the file ended
};

// Runs the scan from `start` up to the first matching block, whose bytes it copies into
// `block` (whose size is the block length; bytes the file did not hold are 0). Leaves the file
// position behind the matching block, or at the end of the file.
ScanMatch FindSignature(platform::DosFile& file, std::uint64_t start, std::string_view signature,
                        std::span<std::uint8_t> block,
                        std::size_t bufferSize = SignatureScan::kDefaultBufferSize);

// FindSignature from the end of the file's program image, where the package begins. Not found
// when the file's header gives no program image.
ScanMatch FindPackageRecord(platform::DosFile& file, std::string_view signature,
                            std::span<std::uint8_t> block);

}  // namespace trevlo::tool
