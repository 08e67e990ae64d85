/*
 * Builds a board from TOML text, throwing with the parser's message if it is refused, and collects
 * its trace in a string stream. Starting and stopping attach and detach that stream, while taking
 * the trace splits it into lines and empties it without ending the tracing.
 */
#include "test_board.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace trevlo::hw::test {

TestBoard::TestBoard(std::string_view toml, const std::string& baseDir) {
  std::string error;
  board = board::Board::FromToml(toml, baseDir, error);
  if (!board)
    throw std::runtime_error("board description refused: " + error);
}

void TestBoard::StartTrace() {
  board->SetTrace(&trace);
}

void TestBoard::StopTrace() {
  board->SetTrace(nullptr);
}

std::vector<std::string> TestBoard::TakeTrace() {
  std::vector<std::string> lines;
  std::istringstream in(trace.str());
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  trace.str("");
  // Emptying the text leaves the stream's state flags alone, so they are reset separately.
  trace.clear();
  return lines;
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& trace,
                                           std::string_view prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : trace) {
    if (line.starts_with(prefix))
      lines.push_back(line);
  }
  return lines;
}

}  // namespace trevlo::hw::test
