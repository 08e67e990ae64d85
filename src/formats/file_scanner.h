#pragma once

#include <cstdint>
#include <iostream>
#include <span>
#include <string>

#include "base/dyn_string.h"

namespace trevlo::formats {

// The toolkit's text and byte scanner over one file on the workstation, read through the
// stream its caller opened.
//
// Lines end at a line feed; a carriage return before the line feed is dropped, as a text-mode
// read on the maker's systems drops it. A line is read up to kMaxLineLength characters; the
// rest of a longer line is read and dropped, so line numbers always count line feeds. Line
// numbers count from 1. Every line operation that names a line number reads from the start
// of the file again.
class FileScanner {
 public:
  // Characters kept of one line.
  static constexpr int kMaxLineLength = 499;
  // Bytes read per block by the byte search; a pattern holds 1 .. kSearchBlockSize - 1 bytes.
  static constexpr std::uint32_t kSearchBlockSize = 500;
  // Longest text the printable text search copies.
  static constexpr int kMaxTextLength = base::DynString::kMaxLength;

  // Line-matching modes of FindLine.
  enum Mode : std::uint8_t {
    // The line begins with the text.
    kLineBegins = 0,
    // The line contains the text.
    kLineContains = 1,
    // The text occurs, and what remains of the line after removing everything up to and
    // including the first character of its first occurrence equals the text.
    kLineTailEquals = 2,
  };

  // A scanner over a stream its caller has opened (a file opened in binary mode, for input
  // and, for the writes, output too); the stream must outlive the scanner.
  explicit FileScanner(std::iostream& source) : stream(source) {}

  FileScanner(const FileScanner&) = delete;
  FileScanner& operator=(const FileScanner&) = delete;

  // --- Lines ------------------------------------------------------------------------------
  // Line n (from 1), read from the start of the file; empty when the file ends first.
  base::DynString ReadLine(int n);
  // Number of the line that matches text in `mode` after passing over `skip` matches, or -1
  // when the file ends first (also for an unknown mode).
  int FindLine(const base::DynString& text, std::uint16_t skip, std::uint8_t mode);
  // FindLine(text, 0, kLineContains).
  int FindLineContaining(const base::DynString& text);
  // The text of the line FindLine answers; empty when there is none.
  base::DynString MatchingLine(const base::DynString& text, std::uint16_t skip, std::uint8_t mode);
  // The next line from the current position; empty at the end of the file.
  base::DynString NextLine();
  // The last line of the file that is not empty; empty when there is none.
  base::DynString LastNonEmptyLine();
  // Writes the text and a line feed at the current output position. False when the write
  // failed.
  bool WriteLine(const base::DynString& text);
  // Writes the text and a line feed at the end of the file. False when the write failed.
  bool AppendLine(const base::DynString& text);

  // --- Bytes ------------------------------------------------------------------------------
  // Searches from file position `start` for the (skip + 1)-th occurrence of the pattern, in
  // blocks of kSearchBlockSize bytes, each read from the next unexamined position. True with
  // MatchPosition() set on success. A pattern of 0 or of kSearchBlockSize bytes or more finds
  // nothing. A text pattern is NUL-terminated.
  bool FindBytes(std::span<const std::uint8_t> pattern, std::uint16_t skip = 0,
                 std::int64_t start = 0);
  bool FindBytes(const char* text, std::uint16_t skip = 0, std::int64_t start = 0);
  // File position of the latest successful FindBytes.
  std::int64_t MatchPosition() const { return matchPosition; }

  // Finds the first four consecutive hexadecimal digit characters at or after `start`; true
  // with their value and the position of the first one.
  bool FindHexNumber(std::int64_t start, std::uint16_t& value, std::int64_t& position);
  // Finds the first character 0x20..0x7E at or after `start` and copies the text from there
  // up to the next control character (below 0x20, or 0x7F) or the end of the file, at most
  // kMaxTextLength characters; true with the text and its position.
  bool FindText(std::int64_t start, base::DynString& text, std::int64_t& position);

 private:
  // Clears the stream's state and moves the input position to `offset`.
  bool SeekInput(std::int64_t offset);
  // Reads one line from the input position; false at the end of the file.
  bool ReadOneLine(base::DynString& line);
  // Up to `size` bytes from the input position into buffer; the number read.
  std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t size);

  std::iostream& stream;
  std::int64_t matchPosition = -1;
};

}  // namespace trevlo::formats
