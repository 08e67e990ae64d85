// trevlo-kit mem: physical memory dump and pattern search.
#include <array>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "base/number_text.h"
#include "kit_output.h"
#include "kit_parse.h"
#include "kit_registry.h"
#include "kit_session.h"

namespace trevlo::kit {

namespace {

// One past the highest 32-bit address. It needs 64 bits itself, so the range arithmetic is done in
// that width and narrowed only after the checks.
constexpr std::uint64_t kAddressSpace = 0x100000000;
constexpr std::uint32_t kBytesPerLine = 16;

// The defaults are texts, so an omitted option goes through the same parsing as a typed one.
struct SearchArgs {
  std::string start;
  std::string length;
  std::string pattern;
  std::string hex;
  std::string stride = "1";
  std::string skip = "0";
};

// Lines of "0xADDRESS: XX XX ..." with 16 bytes each, read and printed one line at a time;
// with --json nothing printed, the object {"address":A,"data":"hex"} made instead.
Json HexDump(hw::HardwareAccess& hardware, std::uint32_t address, std::uint64_t count) {
  std::array<std::uint8_t, kBytesPerLine> line;
  const std::uint32_t start = address;
  std::string hex;
  while (count != 0) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, kBytesPerLine));
    hardware.MemReadBlock(address, std::span(line).first(n));
    if (JsonOutput()) {
      hex += base::HexBytesText(std::span(line).first(n));
    } else {
      std::string text = Hex(address, 8) + ":";
      for (std::uint32_t i = 0; i < n; ++i)
        text.append(" ").append(Hex(line[i], 2).substr(2));
      std::cout << text << '\n';
    }
    address += n;
    count -= n;
  }
  return {{"address", start}, {"data", hex}};
}

// A range to dump, checked before any hardware is touched.
struct MemRange {
  std::uint32_t address;
  std::uint64_t count;
};

std::optional<MemRange> CheckRange(const std::string& addressText, const std::string& countText) {
  const std::optional<std::uint64_t> address = base::ParseNumber(addressText, kAddressSpace - 1);
  if (!address) {
    KitSession::Fail("bad address '" + addressText + "': expected 0 to 0xFFFFFFFF");
    return std::nullopt;
  }
  const std::uint64_t room = kAddressSpace - *address;
  const std::optional<std::uint64_t> count = base::ParseNumber(countText, room);
  if (!count) {
    KitSession::Fail("bad count '" + countText + "': expected 0 to " + Hex(room, 1) +
                     " (the dump must end below 4 GiB)");
    return std::nullopt;
  }
  return MemRange{static_cast<std::uint32_t>(*address), *count};
}

void AddMemRead(CLI::App& mem, const GlobalOptions& options) {
  auto operands = std::make_shared<std::vector<std::string>>();
  CLI::App* read = mem.add_subcommand(
      "read", "Hex dump of physical memory: ADDR COUNT, and more ADDR COUNT pairs in the same run");
  read->add_option("ADDR_COUNT", *operands,
                   "Physical address (0x-prefixed hex or decimal), then the number of bytes; "
                   "pair after pair")
      ->required();
  read->callback([&options, operands] {
    if (operands->size() % 2 != 0) {
      ExitStatus() = KitSession::Fail("mem read takes pairs of ADDR and COUNT; '" +
                                      operands->back() + "' has no count");
      return;
    }
    std::vector<MemRange> ranges;
    for (std::size_t i = 0; i < operands->size(); i += 2) {
      const std::optional<MemRange> range = CheckRange((*operands)[i], (*operands)[i + 1]);
      if (!range) {
        ExitStatus() = 1;
        return;
      }
      ranges.push_back(*range);
    }
    KitSession::RunReading(
        options, KitReach::Memory("the addresses the command names"), [&](KitSession& session) {
          std::vector<Json> results;
          for (const MemRange& range : ranges)
            results.push_back(HexDump(session.hardware(), range.address, range.count));
          return JsonOutput() ? PrintJson(Results(std::move(results))) : 0;
        });
  });
}

void AddMemSearch(CLI::App& mem, const GlobalOptions& options) {
  auto searchArgs = std::make_shared<SearchArgs>();
  CLI::App* search = mem.add_subcommand(
      "search", "Search physical memory for a pattern; prints its address, or 0xFFFFFFFF");
  search->add_option("START", searchArgs->start, "First address")->required();
  search->add_option("LENGTH", searchArgs->length, "Search budget in bytes")->required();
  CLI::Option* text = search->add_option("PATTERN", searchArgs->pattern, "Pattern as text");
  CLI::Option* hex =
      search->add_option("--hex", searchArgs->hex, "Pattern as hex bytes (\"24 50 4D\")");
  // Text and hex bytes are two ways to give the same pattern, so the parser rejects a command that
  // uses both.
  text->excludes(hex);
  search->add_option("--stride", searchArgs->stride, "Step between candidates (0 means 1)");
  search->add_option("--skip", searchArgs->skip, "Matches to pass over first (0 to 65535)");
  search->callback([&options, searchArgs, text, hex] {
    const SearchArgs& args = *searchArgs;
    std::vector<std::uint8_t> pattern;
    // Goes by whether the argument was given, not by its content. An empty pattern therefore
    // reaches the length check and gets that message, not the one about a missing pattern.
    if (text->count() == 1) {
      pattern.assign(args.pattern.begin(), args.pattern.end());
    } else if (hex->count() == 1) {
      const std::optional<std::vector<std::uint8_t>> bytes = ParseHexBytes(args.hex);
      if (!bytes) {
        ExitStatus() =
            KitSession::Fail("bad --hex pattern '" + args.hex + "': expected pairs of hex digits");
        return;
      }
      pattern = *bytes;
    } else {
      ExitStatus() = KitSession::Fail("mem search needs a PATTERN or --hex HEX");
      return;
    }
    // One check for both forms, made after decoding, so it counts bytes and not typed characters:
    // "24 50 4D" is 3.
    if (pattern.empty() || pattern.size() > hw::HardwareAccess::kMaxPatternLength) {
      ExitStatus() = KitSession::Fail("the pattern must hold 1 to 255 bytes, not " +
                                      std::to_string(pattern.size()));
      return;
    }
    // These limits make the casts in the search below lossless: 32 bits for the first three and 16
    // for the skip count.
    const std::optional<std::uint64_t> start = base::ParseNumber(args.start, kAddressSpace - 1);
    const std::optional<std::uint64_t> length = base::ParseNumber(args.length, kAddressSpace - 1);
    const std::optional<std::uint64_t> stride = base::ParseNumber(args.stride, kAddressSpace - 1);
    const std::optional<std::uint64_t> skip = base::ParseNumber(args.skip, 0xFFFF);
    if (!start || !length || !stride || !skip) {
      ExitStatus() =
          KitSession::Fail(!start    ? "bad start '" + args.start + "': expected 0 to 0xFFFFFFFF"
                           : !length ? "bad length '" + args.length + "': expected 0 to 0xFFFFFFFF"
                           : !stride ? "bad stride '" + args.stride + "': expected 0 to 0xFFFFFFFF"
                                     : "bad skip count '" + args.skip + "': expected 0 to 65535");
      return;
    }
    KitSession::RunReading(
        options, KitReach::Memory("the addresses the command names"), [&](KitSession& session) {
          // The wrapper types keep stride and skip from being swapped unnoticed among the numeric
          // arguments.
          const std::uint32_t found = session.hardware().MemSearch(
              static_cast<std::uint32_t>(*start), static_cast<std::uint32_t>(*length),
              hw::Stride{static_cast<std::uint32_t>(*stride)},
              hw::Skip{static_cast<std::uint16_t>(*skip)}, pattern);
          // A search without a match still ends with status 0, so a script has to look at the
          // output: null in JSON, 0xFFFFFFFF in text.
          if (JsonOutput())
            return PrintJson(
                {{"address",
                  found == hw::HardwareAccess::NotFoundAddress ? Json(nullptr) : Json(found)}});
          std::cout << Hex(found, 8) << '\n';
          return 0;
        });
  });
}

void AddMemCommands(CLI::App& command, const GlobalOptions& options) {
  CLI::App* mem = &command;
  mem->require_subcommand(1);
  AddMemRead(*mem, options);
  AddMemSearch(*mem, options);
}

const Registration registration({"mem", "Physical memory", AddMemCommands});

}  // namespace

}  // namespace trevlo::kit
