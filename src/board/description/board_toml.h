#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "board/description/board_description.h"

namespace trevlo::board::description {

// Reads a board file's TOML text into its description. Reads no other file. On bad text,
// an unknown key or a key of the wrong type or range: nullopt, with a message naming the
// key (and its line) in `error`.
std::optional<BoardDescription> ParseBoardDescription(std::string_view text, std::string& error);

}  // namespace trevlo::board::description
