// The identity record's source text on arbitrary bytes: ParseRecordSource, EvaluateFieldText
// on every line, and FileScanner's line and byte operations on the same file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "check.h"
#include "firmware/record_dump.h"
#include "formats/file_scanner.h"
#include "formats/record_source.h"
#include "temp_file.h"

namespace {

using namespace trevlo;
using base::DynString;
using formats::FileScanner;
using fuzz::Check;

// Every operation on lines, with needles the record source reader and its users look for.
void LineOperations(FileScanner& scanner, int lineCount) {
  // Every line is read from the start of the file again: a few line numbers cover the ways
  // a read ends (before the file, inside it, at its last line and behind it).
  for (const int n : {-1, 0, 1, 2, lineCount / 2, lineCount, lineCount + 1, lineCount + 2})
    Check(scanner.ReadLine(n).TextLength() <= FileScanner::kMaxLineLength);
  for (const char* needle : {"$CN1368$", "0x", ""}) {
    for (std::uint8_t mode = 0; mode <= 3; ++mode) {
      for (std::uint16_t skip = 0; skip < 2; ++skip) {
        const int number = scanner.FindLine(DynString(needle), skip, mode);
        Check(number == -1 || (number >= 1 && number <= lineCount + 1));
        scanner.MatchingLine(DynString(needle), skip, mode);
      }
    }
  }
  scanner.ReadLine(1);
  for (int n = 0; n <= lineCount + 1; ++n)
    scanner.NextLine();
  scanner.LastNonEmptyLine();
}

void ByteOperations(FileScanner& scanner, std::span<const std::uint8_t> text) {
  // A pattern from the text's own start, of every length up to beyond the block size.
  const std::size_t patternLength = text.empty() ? 0 : std::min<std::size_t>(text[0], text.size());
  for (std::uint16_t skip = 0; skip < 3; ++skip) {
    if (scanner.FindBytes(text.first(patternLength), skip, 0))
      Check(scanner.MatchPosition() >= 0 &&
            static_cast<std::uint64_t>(scanner.MatchPosition()) + patternLength <= text.size());
    scanner.FindBytes("$CN1368$", skip, static_cast<std::int64_t>(skip));
  }
  scanner.FindBytes(text, 0, 0);
  scanner.FindBytes(static_cast<const char*>(nullptr));
  scanner.FindBytes("x", 0, -1);

  std::int64_t position = 0;
  std::uint16_t value = 0;
  for (int i = 0; i < 16 && scanner.FindHexNumber(position, value, position); ++i) {
    Check(position >= 0 && static_cast<std::uint64_t>(position) + 4 <= text.size());
    ++position;
  }
  position = 0;
  DynString found;
  for (int i = 0; i < 16 && scanner.FindText(position, found, position); ++i) {
    Check(position >= 0 && static_cast<std::uint64_t>(position) < text.size());
    position += std::max<std::int64_t>(found.TextLength(), 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string path = fuzz::WriteScratchFile("record.c", bytes);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int lineCount = static_cast<int>(std::count(text.begin(), text.end(), '\n'));

  formats::IdentityRecord record;
  if (formats::ParseRecordSource(path, record)) {
    Check(record.HasSignature());
    std::ostringstream dump;
    firmware::DumpRecord(record, dump);
  }

  // Every line as a field text, as the reader cuts it.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    formats::EvaluateFieldText(
        DynString(line.data(), static_cast<int>(std::min<std::size_t>(line.size(), 499))));
    formats::EvaluateFieldText(DynString(line));
    start = end + 1;
  }

  {
    std::fstream file(path, std::ios::in | std::ios::binary);
    Check(file.is_open());
    FileScanner scanner(file);
    LineOperations(scanner, lineCount);
    ByteOperations(scanner, bytes);
  }
  {
    // Writing lines into the file, then reading it back.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    Check(file.is_open());
    FileScanner scanner(file);
    scanner.NextLine();
    scanner.WriteLine(scanner.ReadLine(1));
    scanner.AppendLine(DynString(text.substr(0, std::min<std::size_t>(text.size(), 64))));
    scanner.LastNonEmptyLine();
    scanner.FindLineContaining(DynString("$CN1368$"));
  }
  return 0;
}
