// trevlo-kit hexdump: a hex and character dump of a file on standard output.
#include <memory>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "kit_output.h"
#include "kit_registry.h"
#include "kit_session.h"
#include "kit_workstation.h"
#include "toolkit/stagelog/stage_check_console.h"

namespace trevlo::kit {

namespace {

// The most a dumped file may hold: a stage log buffer is at most 32 KiB, and a dump of
// 16 MiB is already some 70 MiB of text.
constexpr std::uint64_t kHexDumpLimit = std::uint64_t{16} << 20;

int HexDumpCommand(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (const base::BoundedRead read = ReadHostFile(path, kHexDumpLimit, bytes); !read.ok())
    return KitSession::Fail(read.error);
  if (JsonOutput())
    return PrintJson(
        {{"input_file", path}, {"size", bytes.size()}, {"data", base::HexBytesText(bytes)}});
  WorkstationDos dos;
  toolkit::stagelog::PrintHexDump(dos, bytes);
  return dos.StandardOutput() ? 0 : KitSession::Fail("standard output could not be written");
}

void AddHexDumpCommand(CLI::App& command, const GlobalOptions&) {
  auto path = std::make_shared<std::string>();
  CLI::App* hexdump = &command;
  hexdump->add_option("FILE", *path, "File to dump")->required();
  hexdump->callback([path] { ExitStatus() = HexDumpCommand(*path); });
}

const Registration registration({"hexdump", "Hex and character dump of a file", AddHexDumpCommand});

}  // namespace

}  // namespace trevlo::kit
