#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/flash_request.h"
#include "formats/guid.h"
#include "formats/identity_record.h"
#include "platform/dos.h"

namespace trevlo::board {

// Opens a file on drive C for reading by its DOS path ("C:\TOOL.EXE"); nullptr when there is
// none. Paths never reach outside the drive.
using OpenDosFile = std::function<std::unique_ptr<platform::DosFile>(std::string_view dosPath)>;
// Takes one line of the start-up's report.
using StepSink = std::function<void(std::string_view line)>;

// What the firmware knows of the board when it judges a package.
struct FlashPolicy {
  std::function<bool(const formats::Guid&)> acceptsCapsule;
  // The running identity record's model name; none when the board runs without one.
  std::optional<std::string> boardModel;
  std::uint32_t maxImageSize = 0;
};

struct FlashCheck {
  bool accepted = false;
  std::string reason;  // why not
  // The request's fields, when the data holds a header and whole UCS-2 characters.
  std::optional<formats::FlashRequest> request;
  std::vector<std::uint8_t> image;  // accepted: the firmware image to flash
  formats::IdentityRecord imageRecord;
};

// The firmware start-up's judgement of a flash request (the variable's data) and the package
// it names, step by step, each step reported:
//
// 1. the request: a 9-byte header with whole UCS-2 characters behind it, RequestType 2,
//    HeaderEnd 0, TotalSize equal to the data's size, and a path of 8-bit characters that
//    begins with "\" and names no drive; the option bits are reported, not acted on;
// 2. the file: C: followed by the path, opened on drive C;
// 3. the capsule at the request's Offset: its EFI_CAPSULE_HEADER within the file before the
//    32-byte trailer, a capsule GUID the board accepts, a HeaderSize from 28 to
//    CapsuleImageSize, the whole capsule before the trailer, an image of 1 byte up to the
//    flash part's size;
// 4. the trailer: the SHA-256 of every byte before it;
// 5. the image: an identity record with a valid checksum in its last 128 KiB (the part the
//    firmware area shows), for the board's model (compared without letter case, blanks at
//    either end and trailing dots).
//
// The first failed check ends the judgement with its reason. Reads the file in bounded
// pieces; the image is the only thing held whole.
FlashCheck CheckFlashRequest(std::span<const std::uint8_t> request, const OpenDosFile& open,
                             const FlashPolicy& policy, const StepSink& step);

// "/C /PEL" for the option bits set, with any bits no option sets as hex.
std::string OptionFlagsText(std::uint16_t flags);

}  // namespace trevlo::board
