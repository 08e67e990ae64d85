#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/atomic_file.h"
#include "board/description/board_description.h"
#include "board/devices/cmos_rtc.h"

namespace trevlo::board::instance {

// What a board keeps across power cycles lives in its instance directory, one file each:
// the CMOS RAM as its 256 bytes (registers 0x00-0x7F, then the extended bank 0x80-0xFF).
inline constexpr const char* kCmosStateFile = "cmos.bin";

// The CMOS contents of a board that has never run: power-on values with the board
// file's bytes laid over them.
devices::CmosRtc::Contents InitialCmos(const description::BoardDescription& description);

// The saved CMOS of an instance directory; nullopt with an empty `error` when there is
// none yet, with the reason when the file is unreadable or of the wrong size.
std::optional<devices::CmosRtc::Contents> ReadCmosState(const std::filesystem::path& dir,
                                                        std::string& error);
bool WriteCmosState(const std::filesystem::path& dir, const devices::CmosRtc::Contents& contents,
                    std::string& error);
// The same, the folder's flush owed to `folder`.
bool WriteCmosState(const std::filesystem::path& dir, const devices::CmosRtc::Contents& contents,
                    std::string& error, base::FolderFlush& folder);

}  // namespace trevlo::board::instance
