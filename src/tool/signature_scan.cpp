/*
 * Finds records that begin with '$' by sliding one buffer over a file. Next and NextMatch both run
 * Advance, which calls Refill when the unexamined bytes run out or a block reaches past the
 * buffered data. FindSignature takes the first match of such a scan, and FindPackageRecord starts
 * it at the end of the program image. Refill reads on from the current file position, so nothing
 * else may move that position during a scan.
 */
#include "tool/signature_scan.h"

#include <algorithm>
#include <cstring>

#include "tool/own_program_image.h"

namespace trevlo::tool {

// Members are initialised in the order of their declaration, so blockLength_ is ready when buffer_
// is sized from it.
SignatureScan::SignatureScan(platform::DosFile& file, std::uint64_t start,
                             std::string_view signature, std::size_t blockLength,
                             std::size_t bufferSize)
    : file_(file),
      signature_(signature),
      blockLength_(std::max(blockLength, std::size_t{1})),
      buffer_(std::max(bufferSize, blockLength_)),
      bufferOffset_(start) {
  if (start > static_cast<std::uint64_t>(INT64_MAX) ||
      !file_.Seek(static_cast<std::int64_t>(start), platform::SeekOrigin::kBegin))
    atEnd_ = true;
}

void SignatureScan::Refill(std::size_t from) {
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(from),
            buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), buffer_.begin());
  // Keeps bufferOffset_ the file offset of buffer_[0] after the move; the offsets reported for
  // blocks depend on it.
  bufferOffset_ += from;
  filled_ -= from;
  next_ = 0;
  while (filled_ < buffer_.size() && !atEnd_) {
    const std::size_t got = file_.Read(std::span(buffer_).subspan(filled_));
    if (got == 0)
      atEnd_ = true;
    filled_ += got;
  }
}

bool SignatureScan::Next(ScanBlock& block) {
  return Advance(block, false);
}

bool SignatureScan::NextMatch(ScanBlock& block) {
  return Advance(block, true);
}

bool SignatureScan::Advance(ScanBlock& block, bool matchesOnly) {
  for (;;) {
    if (next_ == filled_) {
      if (atEnd_)
        return false;
      // Everything buffered has been examined, so nothing is kept. If no more bytes come, atEnd_
      // is set and the next turn returns false.
      Refill(filled_);
      continue;
    }
    const void* dollar = std::memchr(buffer_.data() + next_, '$', filled_ - next_);
    if (dollar == nullptr) {
      next_ = filled_;
      continue;
    }
    std::size_t at =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(dollar) - buffer_.data());
    // With 48-byte blocks and a '$' at 90 of 100 buffered bytes, only 10 are at hand: the '$'
    // moves to the front, where a whole block fits.
    if (filled_ - at < blockLength_ && !atEnd_) {
      Refill(at);
      at = 0;
    }
    const std::size_t length = std::min(blockLength_, filled_ - at);
    // The block begins with '$'; most blocks differ from the signature in the byte behind it.
    const std::uint8_t* bytes = buffer_.data() + at;
    // The length test comes first, so neither bytes[1] nor memcmp reads past a block that the
    // file's end cut short.
    const bool matches =
        !signature_.empty() && length >= signature_.size() &&
        (signature_.size() < 2 || bytes[1] == static_cast<std::uint8_t>(signature_[1])) &&
        std::memcmp(bytes, signature_.data(), signature_.size()) == 0;
    next_ = at + length;
    if (matchesOnly && !matches)
      continue;
    block.offset = bufferOffset_ + at;
    block.bytes = std::span<const std::uint8_t>(bytes, length);
    block.matches = matches;
    return true;
  }
}

ScanMatch FindSignature(platform::DosFile& file, std::uint64_t start, std::string_view signature,
                        std::span<std::uint8_t> block, std::size_t bufferSize) {
  ScanMatch match;
  if (signature.empty() || signature.size() > block.size())
    return match;
  SignatureScan scan(file, start, signature, block.size(), bufferSize);
  ScanBlock candidate;
  if (scan.NextMatch(candidate)) {
    // The fill starts where the copy stopped, so it clears only the tail that the file did not
    // supply.
    std::fill(std::copy(candidate.bytes.begin(), candidate.bytes.end(), block.begin()), block.end(),
              std::uint8_t{0});
    match = ScanMatch{true, candidate.offset, candidate.bytes.size()};
    // The scan reads ahead; put the position where the record's last byte was read.
    file.Seek(static_cast<std::int64_t>(match.offset + match.length), platform::SeekOrigin::kBegin);
  }
  return match;
}

ScanMatch FindPackageRecord(platform::DosFile& file, std::string_view signature,
                            std::span<std::uint8_t> block) {
  const formats::ProgramImage image = ReadOwnProgramImage(file);
  if (image.status != formats::ProgramImageStatus::kOk)
    return ScanMatch{};
  return FindSignature(file, image.end, signature, block);
}

}  // namespace trevlo::tool
