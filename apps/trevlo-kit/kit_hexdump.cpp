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

int HexDumpCommand(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadHostFile(path, bytes, error))
    return KitSession::Fail(error);
  if (JsonOutput())
    return PrintJson(
        {{"input_file", path}, {"size", bytes.size()}, {"data", base::HexBytesText(bytes)}});
  WorkstationDos dos;
  toolkit::stagelog::PrintHexDump(dos, bytes);
  return dos.StandardOutput() ? 0 : KitSession::Fail("standard output could not be written");
}

void AddHexDumpCommand(CLI::App& app, const GlobalOptions&) {
  auto path = std::make_shared<std::string>();
  CLI::App* hexdump = app.add_subcommand("hexdump", "Hex and character dump of a file");
  hexdump->add_option("FILE", *path, "File to dump")->required();
  hexdump->callback([path] { ExitStatus() = HexDumpCommand(*path); });
}

const Registration registration(AddHexDumpCommand);

}  // namespace

}  // namespace trevlo::kit
