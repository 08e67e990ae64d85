#include "formats/file_scanner.h"

#include <array>
#include <string_view>

namespace trevlo::formats {

namespace {

constexpr int kEndOfFile = std::char_traits<char>::eof();

}  // namespace

bool FileScanner::SeekInput(std::int64_t offset) {
  stream.clear();
  if (offset < 0) {
    return false;
  }
  stream.seekg(static_cast<std::streamoff>(offset));
  return !stream.fail();
}

bool FileScanner::ReadOneLine(base::DynString& line) {
  std::array<char, kMaxLineLength> kept{};
  std::size_t count = 0;
  std::size_t total = 0;
  bool any = false;
  bool endedByLineFeed = false;
  char last = '\0';
  for (int c = stream.get(); c != kEndOfFile; c = stream.get()) {
    any = true;
    if (c == '\n') {
      endedByLineFeed = true;
      break;
    }
    last = static_cast<char>(c);
    ++total;
    // Characters beyond the kept ones are read and dropped up to the line feed.
    if (count < kept.size()) {
      kept[count++] = last;
    }
  }
  if (!any) {
    stream.setstate(std::ios::eofbit);
    return false;
  }
  // The carriage return of a CR LF line end, when it is among the kept characters.
  if (endedByLineFeed && last == '\r' && count == total) {
    --count;
  }
  line = base::DynString(std::string_view(kept.data(), count));
  return true;
}

base::DynString FileScanner::ReadLine(int n) {
  if (n < 1 || !SeekInput(0)) {
    return base::DynString();
  }
  base::DynString line;
  for (int i = 0; i < n; ++i) {
    if (!ReadOneLine(line)) {
      return base::DynString();
    }
  }
  return line;
}

int FileScanner::FindLine(const base::DynString& text, std::uint16_t skip, std::uint8_t mode) {
  if (mode > kLineTailEquals || !SeekInput(0)) {
    return -1;
  }
  base::DynString line;
  for (int number = 1; ReadOneLine(line); ++number) {
    const std::int16_t p = line.Find(text);
    bool matches = false;
    switch (mode) {
      case kLineBegins:
        matches = p == 1;
        break;
      case kLineContains:
        matches = p != 0;
        break;
      default: {
        if (p != 0) {
          base::DynString rest = line;
          rest.Delete(1, p);
          matches = rest.View() == text.View();
        }
        break;
      }
    }
    if (matches) {
      if (skip == 0) {
        return number;
      }
      --skip;
    }
  }
  return -1;
}

int FileScanner::FindLineContaining(const base::DynString& text) {
  return FindLine(text, 0, kLineContains);
}

base::DynString FileScanner::MatchingLine(const base::DynString& text, std::uint16_t skip,
                                          std::uint8_t mode) {
  const int number = FindLine(text, skip, mode);
  return number < 0 ? base::DynString() : ReadLine(number);
}

base::DynString FileScanner::NextLine() {
  base::DynString line;
  if (!ReadOneLine(line)) {
    return base::DynString();
  }
  return line;
}

base::DynString FileScanner::LastNonEmptyLine() {
  base::DynString result;
  if (!SeekInput(0)) {
    return result;
  }
  base::DynString line;
  while (ReadOneLine(line)) {
    if (!line.IsEmpty()) {
      result = line;
    }
  }
  return result;
}

bool FileScanner::WriteLine(const base::DynString& text) {
  stream.clear();
  // A write that follows a read needs a seek in between; stay where the read ended.
  stream.seekp(stream.tellp());
  const std::string_view view = text.View();
  stream.write(view.data(), static_cast<std::streamsize>(view.size()));
  stream.put('\n');
  stream.flush();
  const bool written = !stream.fail();
  // Likewise for a read that follows: go on reading behind the line written.
  stream.clear();
  stream.seekg(stream.tellp());
  return written;
}

bool FileScanner::AppendLine(const base::DynString& text) {
  stream.clear();
  stream.seekp(0, std::ios::end);
  return WriteLine(text);
}

}  // namespace trevlo::formats
