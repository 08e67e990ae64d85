#include "board/description/lspci_dump.h"
#include "base/hex_text.h"

#include <algorithm>
#include <bitset>
#include <unordered_map>

namespace trevlo::board::description {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

// "'<text>'<after>", built by appending (GCC 12 misreads "'" + std::string(...) at -O3).
std::string Quoted(std::string_view text, std::string_view after) {
  std::string quoted;
  quoted.reserve(text.size() + after.size() + 2);
  quoted += '\'';
  quoted.append(text);
  quoted += '\'';
  quoted.append(after);
  return quoted;
}

// A hex number of 1..max digits, the whole of `text`.
std::optional<unsigned> ParseHex(std::string_view text, std::size_t maxDigits) {
  // Bounding the digits first keeps the value within unsigned, so the narrowing below loses
  // nothing: three digits reach at most 0xFFF.
  if (text.size() > maxDigits)
    return std::nullopt;
  const std::optional<std::uint64_t> value = base::ParseHexDigits(text);
  if (!value)
    return std::nullopt;
  return static_cast<unsigned>(*value);
}

class DumpParser {
 public:
  explicit DumpParser(std::string& error) : error_(error) {}

  std::optional<std::vector<DumpedFunction>> Parse(std::string_view text) {
    std::size_t lineNumber = 0;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // The last line may lack its newline; the whole remainder is then taken, which ends the
      // loop.
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      ++lineNumber;
      if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
      if (!ParseLine(line, lineNumber))
        return std::nullopt;
    }
    // No heading follows the last function, so its check for rows has to be made here.
    if (!CloseFunction())
      return std::nullopt;
    // A member is not moved from implicitly on return; without std::move every 4096-byte entry
    // would be copied.
    return std::move(functions_);
  }

 private:
  // Returns false so that a caller can report and give up in one statement.
  bool Fail(std::size_t line, const std::string& message) {
    error_ = "line " + std::to_string(line) + ": " + message;
    return false;
  }

  bool ParseLine(std::string_view line, std::size_t number) {
    // Starting from true makes an empty line blank too, so line.front() below has a character to
    // read.
    bool blank = true;
    for (const char c : line)
      blank = blank && IsSpace(c);
    if (blank)
      return true;
    if (IsSpace(line.front()))
      return true;  // a detail line of lspci -v

    // Three digits are enough for the highest row, "ff0:". A heading with a domain,
    // "0000:00:1f.3", has its first colon at index 4 and so is not taken for a row; "00:1f.3" has
    // it at 2 and is told apart by its '.'.
    const std::size_t colon = line.find(':');
    const std::size_t space = line.find_first_of(" \t");
    // A row: "<offset>: bytes", the offset being the only text before the first colon. A
    // heading's address holds a '.', which no row offset does.
    if (colon != std::string_view::npos && colon < space && colon <= 3 &&
        line.substr(0, space).find('.') == std::string_view::npos &&
        std::ranges::all_of(line.substr(0, colon), base::IsHexDigit)) {
      return ParseRow(line, colon, number);
    }
    return ParseHeading(line, space, number);
  }

  bool ParseHeading(std::string_view line, std::size_t space, std::size_t number) {
    const std::string_view name = line.substr(0, space);
    const auto address = base::ParsePciAddress(name);
    if (!address && name.find('.') != std::string_view::npos) {
      return Fail(number, Quoted(name, " is not a PCI function address"));
    }
    if (!address) {
      return Fail(number,
                  "expected a function heading (\"00:1f.3 ...\") or a hex row (\"00: 86 80 ...\")");
    }
    if (!CloseFunction())
      return false;
    const auto [earlier, added] = firstLines_.emplace(address->value, number);
    if (!added) {
      return Fail(number, "function " + base::FormatPciAddress(*address) +
                              " was already given at line " + std::to_string(earlier->second));
    }
    DumpedFunction& function = functions_.emplace_back();
    function.address = *address;
    function.config.fill(0xFF);
    function.firstLine = number;
    rowsSeen_.reset();
    open_ = true;
    return true;
  }

  bool ParseRow(std::string_view line, std::size_t colon, std::size_t number) {
    if (!open_)
      return Fail(number, "hex row before any function heading");
    const auto offset = ParseHex(line.substr(0, colon), 3);
    if (!offset || *offset % 16 != 0 || *offset >= 0x1000) {
      return Fail(number, "row offset must be a multiple of 0x10 below 0x1000");
    }
    // Rows may come in any order, but none twice, as the second would overwrite the first.
    if (rowsSeen_[*offset / 16])
      return Fail(number, "row " + std::string(line.substr(0, colon)) + " repeats");
    rowsSeen_.set(*offset / 16);
    std::string_view rest = line.substr(colon + 1);
    unsigned count = 0;
    while (true) {
      while (!rest.empty() && IsSpace(rest.front()))
        rest.remove_prefix(1);
      if (rest.empty())
        break;
      std::size_t length = 0;
      while (length < rest.size() && !IsSpace(rest[length]))
        ++length;
      const auto byte = ParseHex(rest.substr(0, length), 2);
      // ParseHex also accepts a single digit, so the length is checked separately: "8" is refused,
      // "08" is read.
      if (!byte || length != 2) {
        return Fail(number, Quoted(rest.substr(0, length), " is not a hex byte"));
      }
      // Tested before the write: with the highest offset, 0xFF0, a 17th byte would land at index
      // 4096, one past the end of config.
      if (count == 16)
        return Fail(number, "more than 16 bytes in a row");
      functions_.back().config[*offset + count] = static_cast<std::uint8_t>(*byte);
      ++count;
      rest.remove_prefix(length);
    }
    if (count == 0)
      return Fail(number, "row without bytes");
    return true;
  }

  // The function being read must have had at least one row.
  bool CloseFunction() {
    if (open_ && rowsSeen_.none()) {
      return Fail(
          functions_.back().firstLine,
          "function " + base::FormatPciAddress(functions_.back().address) + " has no hex rows");
    }
    open_ = false;
    return true;
  }

  std::string& error_;
  std::vector<DumpedFunction> functions_;
  // The heading line of each function given so far, by packed address.
  std::unordered_map<std::uint16_t, std::size_t> firstLines_;
  // One bit for each 16-byte row of the 4096 bytes: the row at offset 0x1F0 is bit 31.
  std::bitset<256> rowsSeen_;
  bool open_ = false;
};

}  // namespace

std::optional<std::vector<DumpedFunction>> ParseLspciDump(std::string_view text,
                                                          std::string& error) {
  return DumpParser(error).Parse(text);
}

}  // namespace trevlo::board::description
