#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "board/fw/board_firmware.h"
#include "board/fw/flash_package_check.h"
#include "formats/flash_request.h"
#include "platform/clock.h"
#include "platform/dos.h"

namespace trevlo::board::fw {

// The firmware's start-up after a warm restart: it acts on the flash request the tool left.
//
//   FlashStartUpResult r = FlashStartUp::Run(board, [](std::string_view line) {
//     std::cout << "firmware: " << line << '\n';
//   });
//
// Run reads the variable "PelQvUtility" {BBD1FC96-035D-41E6-A79C-7C5F9DAC5108} from the
// board's variable store. Without one it reports that and changes nothing (outcome kNone).
// Otherwise it judges the request and the package it names (CheckFlashRequest: RequestType,
// TotalSize, the path, the file on drive C, the capsule at Offset with a GUID the board
// accepts and sizes inside the file, the trailer, the image's identity record and its model),
// and then either flashes the image, so that the board's firmware area, ACPI tables and
// running identity record (and so `trevlo-board info` and the next run) are the new image's
// (kFlashed), or leaves the old firmware (kRefused, with the reason). Either way it deletes
// the request, so that the next start does not act on it again, and records the outcome in
// the UEFI capsule result variables (capsule_result_recorder.h) in the same change. Every step is
// handed to `step` as one line without a line end; the last line says what became of the firmware.
//
// trevlo-board's run calls it once the program has asked for a warm restart.

// What the start-up reaches of the board it runs on; the board instance implements it.
class StartUpBoard {
 public:
  virtual ~StartUpBoard() = default;
  virtual BoardFirmware& firmware() = 0;
  // Drive C as the program left it: where the request's package lies.
  virtual platform::Dos& dos() = 0;
  // Where the flash shows its progress: a terminal's stream, or nullptr to show none.
  virtual std::ostream* progressOutput() const = 0;
  // The board's clock: when the outcome is recorded.
  virtual platform::Clock& clock() = 0;
};

struct FlashStartUpResult {
  enum class Outcome { kNone, kFlashed, kRefused };

  Outcome outcome = Outcome::kNone;
  std::string reason;  // kRefused: why; kNone: "no flash request"
  // The running firmware's version text before and after ("L1.00"); "" without a record.
  std::string versionBefore;
  std::string versionAfter;
  // The request variable's data as found, when there was one.
  std::optional<std::vector<std::uint8_t>> requestBytes;
  // Its fields, when the data holds at least a header and whole UCS-2 characters.
  std::optional<formats::FlashRequest> request;
  // Whether the request variable was deleted (a write-protected store keeps it).
  bool requestDeleted = false;
  // The capsule result variable ("Capsule0001") that records the outcome, when the store took
  // it; never for kNone.
  std::optional<std::string> resultEntry;
};

// "none", "flashed" or "refused".
const char* FlashOutcomeName(FlashStartUpResult::Outcome outcome);

class FlashStartUp {
 public:
  static FlashStartUpResult Run(StartUpBoard& board, const StepSink& step);
};

}  // namespace trevlo::board::fw
