// trevlo-pack image: a test firmware image, erased flash (0xFF) holding one identity record
// where a board's firmware area carries it.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "base/stdio_file.h"
#include "commands.h"
#include "formats/identity_record.h"
#include "formats/record_source.h"
#include "json/identity_record_json.h"
#include "output_file.h"
#include "pack/option_text.h"
#include "pack/report_text.h"
#include "shown_on.h"

namespace trevlo::pack {
namespace {

using formats::IdentityRecord;

// A board maps the image's last 128 KiB at 0xE0000..0xFFFFF; the record goes 64 KiB before
// the image's end, at 0xF0000 once mapped.
constexpr std::uint64_t kRecordDistanceFromEnd = 0x10000;
constexpr std::uint64_t kMaxImageSize = 256ull << 20;

// The reason an image is refused, for --json (the first one told).
std::string* refusal = nullptr;

bool Refuse(std::ostream& err, const std::string& text) {
  err << "trevlo-pack: error: " << ShownOn(err, text) << "\n";
  if (refusal != nullptr && refusal->empty())
    *refusal = text;
  return false;
}

bool RecordFromFields(const ImageOptions& o, IdentityRecord& r, std::ostream& err) {
  if (o.model.empty() || o.version.empty() || o.date.empty())
    return Refuse(err, "give --record, or --model, --version and --date");
  if (o.model.size() > IdentityRecord::kModelNameSize)
    return Refuse(err, "the model name is " + std::to_string(o.model.size()) +
                           " characters long; the identity record holds at most 32");
  if (!std::all_of(o.model.begin(), o.model.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
    return Refuse(err, "the model name \"" + Printable(o.model) + "\" holds non-printable bytes");
  ProjectVersion version;
  if (!ParseProjectVersion(o.version, version))
    return Refuse(err, "--version \"" + Printable(o.version) +
                           "\" is not a phase letter, major version, '.', two digits of minor "
                           "version and an optional revision letter (L2.05, L2.05A)");
  Date date;
  if (!ParseDate(o.date, date))
    return Refuse(err, "--date \"" + Printable(o.date) + "\" is not a calendar date YYYY/MM/DD");

  r = IdentityRecord{};
  r.SetSignature();
  r.Version = 1;
  r.Size = IdentityRecord::kSize;
  r.SetModelName(o.model);
  r.PhaseCode = version.phaseCode;
  r.MajorVersion = version.major;
  r.MinorVersion = version.minor;
  r.Revison = version.revision == '\0' ? '0' : version.revision;
  r.Year = date.year;
  r.Month = date.month;
  r.Day = date.day;
  return true;
}

// The record as a firmware project's source text defines it.
bool RecordFromSource(const ImageOptions& o, IdentityRecord& r, std::ostream& err) {
  bool notRegular = false;
  const auto source = base::StdioFile::OpenRegular(o.recordSource, notRegular);
  if (notRegular)
    return Refuse(err, "the record source " + o.recordSource + " is not a regular file");
  if (source == nullptr)
    return Refuse(err,
                  "cannot open the record source " + o.recordSource + ": " + std::strerror(errno));
  // The reader opens the file just checked, not the name again.
  if (!formats::ParseRecordSource("/proc/self/fd/" + std::to_string(source->Descriptor()), r))
    return Refuse(err, "cannot read an identity record from " + o.recordSource +
                           " (no line holds \"$CN1368$\")");
  if (!r.CheckSumOk()) {
    IdentityRecord fixed = r;
    fixed.FixCheckSum();
    err << "trevlo-pack: warning: the record source's CheckSum " << Hex(r.CheckSum)
        << " does not make the record sum to 0; the image gets " << Hex(fixed.CheckSum) << "\n";
  }
  return true;
}

}  // namespace

int RunImage(const ImageOptions& o, std::ostream& out, std::ostream& err, CommandReport* report) {
  refusal = report != nullptr ? &report->refusal : nullptr;
  IdentityRecord record;
  if (!(o.recordSource.empty() ? RecordFromFields(o, record, err)
                               : RecordFromSource(o, record, err)))
    return 1;
  // The source text has no minimum versions either; both ways they come from --min.
  if (!o.minimum.empty() &&
      !ParseMinimumVersion(o.minimum, record.MinMajorVersion, record.MinMinorVersion)) {
    Refuse(err, "--min \"" + Printable(o.minimum) + "\" is not MAJOR.MINOR (1.00)");
    return 1;
  }
  record.FixCheckSum();
  const std::string model = record.ModelNameText();
  if (!model.empty() && model.back() == '.')
    err << "trevlo-pack: warning: the model name ends in '.': a board running this image shows "
           "it without its trailing dots, so the tool's model check will fail against it\n";

  std::uint64_t size = 0;
  if (!ParseByteCount(o.size, kMaxImageSize, size) || size < kRecordDistanceFromEnd) {
    Refuse(err, "--size \"" + Printable(o.size) + "\" is not a size from 64K to 256M");
    return 1;
  }
  const std::uint64_t at = (size - kRecordDistanceFromEnd) & ~std::uint64_t{0xF};
  const auto bytes = record.Encode();

  // Erased flash with the record laid in, written a piece at a time: the image is never held
  // whole, whatever its size.
  OutputFile output(o.output);
  std::string error;
  bool written = output.Open(error);
  if (written) {
    std::vector<std::uint8_t> piece(std::size_t{64} << 10);
    for (std::uint64_t from = 0; from < size; from += piece.size()) {
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - from));
      std::fill(piece.begin(), piece.end(), std::uint8_t{0xFF});
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (at + i >= from && at + i < from + length)
          piece[static_cast<std::size_t>(at + i - from)] = bytes[i];
      }
      output.Write(std::span(piece).first(length));
    }
    written = output.Close(error) && output.Commit(error);
  }
  if (!written) {
    Refuse(err, error);
    return 1;
  }
  out << "wrote " << o.output << ": " << size << " bytes, identity record at image offset "
      << Hex(at) << ": " << RecordSummary(record) << "\n";
  if (report != nullptr) {
    report->facts = {
        {"output_file", o.output},
        {"size", size},
        {"identity_record", {{"file_offset", at}, {"record", json::IdentityRecordJson(record)}}}};
  }
  return 0;
}

}  // namespace trevlo::pack
