#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/instance/virtual_board.h"
#include "hw/hardware_access.h"

// A virtual board for the targets that read firmware memory: built once per process, with
// memory that each input lays out and that is put back as it was after the input ran.
namespace trevlo::fuzz {

// One run of bytes that an input places in memory.
struct MemoryRun {
  std::uint32_t address = 0;
  std::span<const std::uint8_t> bytes;
};

// An input's memory runs, as the targets that lay out memory encode them:
//
//   repeated: u32 address (little-endian), u16 length, then `length` bytes
//
// A run cut short by the end of the input keeps the bytes that are there. The bytes in front
// of the first run (the `header` a target takes for its own choices) are not part of it.
std::vector<MemoryRun> DecodeMemoryRuns(std::span<const std::uint8_t> input);
// The encoding of one run, for the seed maker.
void EncodeMemoryRun(std::vector<std::uint8_t>& out, std::uint32_t address,
                     std::span<const std::uint8_t> bytes);

class FuzzBoard {
 public:
  // RAM of the board; a run's address is taken modulo this size.
  static constexpr std::uint32_t kRamMib = 32;
  static constexpr std::uint32_t kRamSize = kRamMib << 20;

  // A board from `toml` (extra board-file text: sections the target needs), with one PCI
  // function that carries the maker's subsystem vendor, and the hardware access object made
  // on it. Aborts when the board cannot be built: the target cannot run without it.
  explicit FuzzBoard(std::string_view toml = "");
  ~FuzzBoard();

  FuzzBoard(const FuzzBoard&) = delete;
  FuzzBoard& operator=(const FuzzBoard&) = delete;

  board::instance::VirtualBoard& board() { return *board_; }
  platform::Platform& platform() { return *board_; }
  hw::HardwareAccess& hardware() { return *hardware_; }

  // Stores the runs in RAM (the firmware area included), as the firmware leaves its tables
  // there before the program runs. A run's address is reduced modulo the RAM size and the
  // run is cut at RAM's end. What the runs cover is saved first, for Restore.
  void Place(const std::vector<MemoryRun>& runs);
  // Puts back what the latest Place covered, latest run first.
  void Restore();

 private:
  struct Saved {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
  };

  std::unique_ptr<board::instance::VirtualBoard> board_;
  std::unique_ptr<hw::HardwareAccess> hardware_;
  std::vector<Saved> saved_;
};

}  // namespace trevlo::fuzz
