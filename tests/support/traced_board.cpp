#include "support/traced_board.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace trevlo::test_support {

TracedBoard::TracedBoard(std::string_view toml, const std::filesystem::path& baseDir) {
  auto built = board::instance::VirtualBoard::FromToml(toml, baseDir);
  if (!built)
    throw std::runtime_error("board description refused: " + built.error());
  board_ = std::move(*built);
}

void TracedBoard::Place(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  board_->machine().memory.Load(address, bytes);
}

std::vector<std::uint8_t> TracedBoard::Peek(std::uint32_t address, std::uint32_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::uint32_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>(board_->machine().memory.Read(address + i, 8));
  return bytes;
}

void TracedBoard::StartTrace() {
  board_->SetTrace(&trace_);
}

void TracedBoard::StopTrace() {
  board_->SetTrace(nullptr);
}

std::vector<std::string> TracedBoard::TakeTrace() {
  std::vector<std::string> lines;
  std::istringstream in(trace_.str());
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // clear() resets just the state flags, so str("") is what keeps these lines out of the next
  // call.
  trace_.str("");
  trace_.clear();
  return lines;
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& trace,
                                           std::string_view prefix) {
  std::vector<std::string> lines;
  std::copy_if(trace.begin(), trace.end(), std::back_inserter(lines),
               [prefix](const std::string& line) { return line.starts_with(prefix); });
  return lines;
}

}  // namespace trevlo::test_support
