#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "board/board.h"
#include "board/board_bios.h"
#include "board/board_clock.h"
#include "board/board_console.h"
#include "board/board_description.h"
#include "board/board_dos.h"
#include "board/board_firmware.h"
#include "board/board_low_memory.h"
#include "board/board_physical_memory.h"
#include "board/board_ports.h"
#include "board/board_processor.h"
#include "board/keyboard_buffer.h"
#include "board/machine.h"
#include "board/tracer.h"
#include "board/transcript.h"

namespace trevlo::board {

// The board: its hardware (Machine), the seam pieces the program uses, and the state it
// keeps in its instance directory.
class VirtualBoard final : public Board, public platform::Platform {
 public:
  struct Setup {
    BoardDescription description;
    BoardFiles files;
    CmosRtc::Contents cmos;
    std::optional<std::filesystem::path> stateDir;  // an instance directory
    std::unique_ptr<BoardLock> lock;                // held on stateDir
    std::optional<std::filesystem::path> driveC;
  };

  // Throws BoardFault when the hardware cannot be built.
  explicit VirtualBoard(Setup setup);
  ~VirtualBoard() override;

  // As Board::FromToml and Board::Open, with the board's own type.
  static std::unique_ptr<VirtualBoard> FromToml(std::string_view toml,
                                                const std::filesystem::path& baseDir,
                                                std::string& error);
  static std::unique_ptr<VirtualBoard> Open(const std::filesystem::path& dir, std::string& error,
                                            BoardAccess access = BoardAccess::kWrite);

  // Board
  platform::Platform& platform() override { return *this; }
  void SetTrace(std::ostream* trace) override { tracer_.SetOutput(trace); }
  Transcript& transcript() override { return transcript_; }
  void TypeKeys(std::string_view keys) override { keys_.Type(keys); }
  void SetFixedTime(std::optional<std::int64_t> time) override { clock_.SetFixedTime(time); }
  void SetStdoutIsDevice(bool device) override { dos_.SetStdoutIsDevice(device); }
  unsigned RestartsRequested() const override { return bios_.restartsRequested(); }
  std::vector<BoardFact> Facts() const override;
  bool SaveState(std::string& error) override;

  // Platform
  platform::Ports& ports() override { return ports_; }
  platform::PhysicalMemory& memory() override { return physicalMemory_; }
  platform::Processor& processor() override { return processor_; }
  platform::LowMemory& lowMemory() override { return lowMemory_; }
  platform::Dos& dos() override { return dos_; }
  platform::Console& console() override { return console_; }
  platform::Bios& bios() override { return bios_; }
  platform::Clock& clock() override { return clock_; }

  // The board side, for the board's own tools and its firmware.
  Machine& machine() { return machine_; }
  BoardFirmware& firmware() { return firmware_; }
  const BoardFirmware& firmware() const { return firmware_; }
  const BoardDescription& description() const { return description_; }
  BoardProcessor& boardProcessor() { return processor_; }
  BoardLowMemory& boardLowMemory() { return lowMemory_; }
  KeyboardBuffer& keyboard() { return keys_; }
  const std::optional<std::filesystem::path>& stateDir() const { return stateDir_; }

  // Where long operations (a large copy on drive C, a flash) show their progress: a
  // terminal's stream, or nothing (the default) to show none.
  void SetProgressOutput(std::ostream* out) {
    progress_ = out;
    dos_.SetProgressOutput(out);
  }
  std::ostream* progressOutput() const { return progress_; }

 private:
  // First, so that it is released last, after the destructor has saved the state.
  std::unique_ptr<BoardLock> lock_;
  CmosRtc::Contents openedCmos_;  // as the board was opened with
  BoardDescription description_;
  std::optional<std::filesystem::path> stateDir_;
  BoardClock clock_;
  Transcript transcript_;
  KeyboardBuffer keys_;
  Tracer tracer_;
  Machine machine_;
  BoardFirmware firmware_;
  BoardPorts ports_;
  BoardPhysicalMemory physicalMemory_;
  BoardProcessor processor_;
  BoardLowMemory lowMemory_;
  BoardDos dos_;
  BoardConsole console_;
  BoardBios bios_;
  std::ostream* progress_ = nullptr;
};

}  // namespace trevlo::board
