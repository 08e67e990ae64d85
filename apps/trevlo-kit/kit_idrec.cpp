// trevlo-kit idrec: an identity record built from its source text, and the dump of a saved
// record. Both work on workstation files; no board is needed.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/bounded_file.h"
#include "firmware/record_dump.h"
#include "formats/record_source.h"
#include "json/identity_record_json.h"
#include "kit_output.h"
#include "kit_registry.h"
#include "kit_session.h"
#include "kit_workstation.h"

namespace trevlo::kit {

namespace {

// An empty output means that no file is written, only the dump.
struct ParseArgs {
  std::string source;
  std::string output;
};

int ParseCommand(const ParseArgs& args) {
  base::BoundedRead source;
  if (!base::OpenRegularFile(args.source, base::LinkRule::kFollow, source).valid())
    return KitSession::Fail(
        "cannot read '" + args.source +
        "': " + (source.status == base::ReadStatus::kMissing ? "no such file" : source.error));
  if (source.size > formats::kRecordSourceLimit)
    return KitSession::Fail("cannot read '" + args.source + "': it holds " +
                            std::to_string(source.size) + " bytes, more than a record source's " +
                            std::to_string(formats::kRecordSourceLimit));
  formats::IdentityRecord record;
  if (!formats::ParseRecordSource(args.source, record)) {
    return KitSession::Fail("'" + args.source + "' has no line with the signature " +
                            std::string(formats::IdentityRecord::kSignature));
  }
  if (!args.output.empty()) {
    const auto bytes = record.Encode();
    if (const base::Status written =
            WriteHostFile(args.output, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        !written) {
      return KitSession::Fail(written.error());
    }
  }
  if (JsonOutput())
    return PrintJson({{"record", json::IdentityRecordJson(record)}});
  {
    // The record as the dump gives it; on a terminal its texts' control characters escaped.
    std::ostringstream dump;
    firmware::DumpRecord(record, dump);
    std::cout << Shown(dump.str());
  }
  return std::cout ? 0 : KitSession::Fail("standard output could not be written");
}

int DumpCommand(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  const base::BoundedRead read = ReadHostFile(path, formats::IdentityRecord::kSize, bytes);
  if (read.status != base::ReadStatus::kRead && read.status != base::ReadStatus::kTooLarge)
    return KitSession::Fail(read.error);
  if (read.size != formats::IdentityRecord::kSize) {
    return KitSession::Fail("'" + path + "' holds " + std::to_string(read.size) +
                            " bytes; an identity record has 64");
  }
  const formats::IdentityRecord record = formats::IdentityRecord::Decode(
      std::span<const std::uint8_t, formats::IdentityRecord::kSize>(bytes.data(), bytes.size()));
  if (JsonOutput())
    return PrintJson({{"record", json::IdentityRecordJson(record)}});
  {
    // The record as the dump gives it; on a terminal its texts' control characters escaped.
    std::ostringstream dump;
    firmware::DumpRecord(record, dump);
    std::cout << Shown(dump.str());
  }
  return std::cout ? 0 : KitSession::Fail("standard output could not be written");
}

void AddIdrecCommands(CLI::App& command, const GlobalOptions&) {
  CLI::App* idrec = &command;
  idrec->require_subcommand(1);

  auto parseArgs = std::make_shared<ParseArgs>();
  CLI::App* parse = idrec->add_subcommand(
      "parse", "Build the record from the lines behind the first \"$CN1368$\" and dump it");
  parse->add_option("SOURCE", parseArgs->source, "Source text that defines the record")->required();
  parse->add_option("-o,--output", parseArgs->output, "Also write the 64 record bytes here");
  parse->callback([parseArgs] { ExitStatus() = ParseCommand(*parseArgs); });

  auto path = std::make_shared<std::string>();
  CLI::App* dump = idrec->add_subcommand("dump", "Dump a saved 64-byte record");
  dump->add_option("RECORD", *path, "File holding the record")->required();
  dump->callback([path] { ExitStatus() = DumpCommand(*path); });
}

const Registration registration({"idrec", "Identity record source texts and saved records",
                                 AddIdrecCommands});

}  // namespace

}  // namespace trevlo::kit
