/*
 * Writes and reads whole files in binary mode, so zero bytes and line ends come back exactly as
 * they were given.
 */
#include "board_fixture.h"

#include <fstream>
#include <sstream>

namespace trevlo::board::testing {

void WriteText(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace trevlo::board::testing
