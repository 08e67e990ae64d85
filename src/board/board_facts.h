#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trevlo::board {

// One fact of `trevlo-board info`: the line "key: value", and the same fact for --json,
// where `data` is its value (numbers as numbers, null for "none") under the key with its
// spaces written as underscores; facts marked `list` (one of several of a kind, such as the
// PCI functions) are gathered into an array.
struct BoardFact {
  std::string key;
  std::string value;
  nlohmann::ordered_json data;
  bool list = false;
};

}  // namespace trevlo::board
