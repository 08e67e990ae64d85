#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board/instance/virtual_board.h"
#include "platform/platform.h"

namespace trevlo::firmware::test {

// A virtual board built from TOML text, on which a test lays out what the firmware leaves
// in memory (tables, records) the way the firmware does at start-up, before the program
// runs. Tracing is off until StartTrace.
class FirmwareBoard {
 public:
  // File names in `toml` are relative to `baseDir`.
  explicit FirmwareBoard(std::string_view toml = "", const std::filesystem::path& baseDir = ".");

  FirmwareBoard(const FirmwareBoard&) = delete;
  FirmwareBoard& operator=(const FirmwareBoard&) = delete;

  platform::Platform& platform() { return board->platform(); }
  board::instance::VirtualBoard& virtualBoard() { return *board; }

  // Stores bytes at a physical address in RAM, the firmware area included.
  void Place(std::uint32_t address, std::span<const std::uint8_t> bytes);
  // The bytes at a physical address, read as the firmware would (untraced).
  std::vector<std::uint8_t> Peek(std::uint32_t address, std::uint32_t count);

  void StartTrace();
  void StopTrace();
  // The trace lines written since StartTrace (or the previous call); clears them.
  std::vector<std::string> TakeTrace();

 private:
  std::unique_ptr<board::instance::VirtualBoard> board;
  std::ostringstream trace;
};

// The lines of `trace` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& trace,
                                           std::string_view prefix);

// A TOML board with one PCI function at 00:00.0 whose subsystem vendor is the build's
// board vendor, so the board check passes at its first device.
std::string MakersBoardToml();

// --- ACPI tables as a firmware builds them ---------------------------------------------------
// An RSDP: 36 bytes, checksum over the first 20; Revision 0 or 2 with the given Length.
std::vector<std::uint8_t> Rsdp(std::uint32_t rsdtAddress, std::uint8_t revision = 0,
                               std::uint32_t length = 36);
// A table: the standard 36-byte header (signature, Length = 36 + payload unless given,
// checksum, creator id and revision) followed by the payload.
std::vector<std::uint8_t> Table(std::string_view signature, std::span<const std::uint8_t> payload,
                                std::uint32_t creatorId = 0x4C565254,
                                std::uint32_t creatorRevision = 1);
// An RSDT listing the addresses.
std::vector<std::uint8_t> Rsdt(const std::vector<std::uint32_t>& entries);
// A 116-byte FADT with FIRMWARE_CTRL, DSDT and SMI_CMD set.
std::vector<std::uint8_t> Fadt(std::uint32_t facs, std::uint32_t dsdt, std::uint32_t smiCmd);
// A 64-byte FACS.
std::vector<std::uint8_t> Facs();
// Sets the header's Length field (bytes 4..7) and fixes its checksum.
void SetLength(std::vector<std::uint8_t>& table, std::uint32_t length);

}  // namespace trevlo::firmware::test
