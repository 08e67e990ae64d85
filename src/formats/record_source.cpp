#include "formats/record_source.h"

#include <algorithm>
#include <sstream>

#include "base/bounded_file.h"
#include "formats/file_scanner.h"

namespace trevlo::formats {

namespace {

constexpr int kFieldLines = 13;

// The first token of the line split at commas, trimmed.
base::DynString Token(const base::DynString& line) {
  return line.FirstToken(',').Trim();
}

std::uint8_t Low8(std::uint32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

// The first character between single quotes; NUL when there is none.
char QuotedCharacter(const base::DynString& line) {
  return line.Between('\'', '\'').CharAt(1);
}

// The trimmed text between double quotes, copied into the field and cut to its size; the
// rest of the field stays zero.
template <std::size_t N>
void CopyQuotedText(const base::DynString& line, std::array<char, N>& field) {
  const base::DynString text = line.Quoted().Trim();
  const std::string_view view = text.View();
  std::copy_n(view.begin(), std::min(view.size(), N), field.begin());
}

}  // namespace

bool ParseRecordSource(const std::string& fileName, formats::IdentityRecord& destination) {
  // Read by the bounded read every file goes through: opened for input only (nothing is
  // created, a read-only file can be read), never waiting on a FIFO, and no larger than a
  // source text can sensibly be.
  std::string text;
  if (!base::ReadBoundedFile(fileName, kRecordSourceLimit, text, base::LinkRule::kFollow).ok())
    return false;
  std::stringstream file(std::move(text), std::ios::in | std::ios::binary);
  FileScanner scanner(file);
  const int d = scanner.FindLineContaining(base::DynString(formats::IdentityRecord::kSignature));
  if (d < 0) {
    return false;
  }
  std::array<base::DynString, kFieldLines + 1> lines;
  for (int k = 1; k <= kFieldLines; ++k) {
    lines[static_cast<std::size_t>(k)] = scanner.ReadLine(d + k);
  }

  formats::IdentityRecord record;
  record.SetSignature();
  record.Version = Low8(Token(lines[1]).ToNumber());
  record.Size = Low8(Token(lines[2]).ToNumber());
  CopyQuotedText(lines[3], record.ModelName);
  record.PhaseCode = QuotedCharacter(lines[4]);
  record.MajorVersion = Low8(EvaluateFieldText(Token(lines[5])));
  record.MinorVersion = Low8(EvaluateFieldText(Token(lines[6])));
  record.Revison = QuotedCharacter(lines[7]);
  record.Year = EvaluateFieldText(Token(lines[8]));
  record.Month = Low8(EvaluateFieldText(Token(lines[9])));
  record.Day = Low8(EvaluateFieldText(Token(lines[10])));
  CopyQuotedText(lines[11], record.Tag);
  record.CheckSum = Low8(EvaluateFieldText(lines[13].Trim()));
  destination = record;
  return true;
}

std::uint16_t EvaluateFieldText(const base::DynString& text) {
  for (const char op : {'-', '+', '*', '/'}) {
    if (text.Find(base::DynString(op)) == 0) {
      continue;
    }
    const std::uint32_t left = text.FirstToken(op).Trim().ToNumber();
    const std::uint32_t right = text.AfterChar(op).Trim().ToNumber();
    switch (op) {
      case '-':
        return static_cast<std::uint16_t>(left - right);
      case '+':
        return static_cast<std::uint16_t>(left + right);
      case '*':
        return static_cast<std::uint16_t>(left * right);
      default:
        // A division by zero gives 0.
        return static_cast<std::uint16_t>(right == 0 ? 0 : left / right);
    }
  }
  return static_cast<std::uint16_t>(text.ToNumber());
}

}  // namespace trevlo::formats
