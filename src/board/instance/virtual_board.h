#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "board/board.h"
#include "board/description/board_description.h"
#include "board/devices/machine.h"
#include "board/devices/tracer.h"
#include "board/fw/board_firmware.h"
#include "board/fw/flash_startup.h"
#include "board/instance/board_lock.h"
#include "board/seam/board_bios.h"
#include "board/seam/board_clock.h"
#include "board/seam/board_console.h"
#include "board/seam/board_dos.h"
#include "board/seam/board_low_memory.h"
#include "board/seam/board_physical_memory.h"
#include "board/seam/board_ports.h"
#include "board/seam/board_processor.h"
#include "board/seam/keyboard_buffer.h"
#include "board/seam/transcript.h"

namespace trevlo::board::instance {

// The board: its hardware (Machine), the seam pieces the program uses, and the state it
// keeps in its instance directory.
class VirtualBoard final : public Board, public platform::Platform, public fw::StartUpBoard {
 public:
  struct Setup {
    description::BoardDescription description;
    description::BoardFiles files;
    devices::CmosRtc::Contents cmos;
    std::optional<std::filesystem::path> stateDir;  // an instance directory
    std::unique_ptr<BoardLock> lock;                // held on stateDir
    std::optional<std::filesystem::path> driveC;
  };

  // Throws BoardFault when the hardware cannot be built.
  explicit VirtualBoard(Setup setup);
  ~VirtualBoard() override;

  // As Board::FromToml and Board::Open, with the board's own type.
  static base::Result<std::unique_ptr<VirtualBoard>> FromToml(std::string_view toml,
                                                              const std::filesystem::path& baseDir);
  static base::Result<std::unique_ptr<VirtualBoard>> Open(const std::filesystem::path& dir,
                                                          BoardAccess access = BoardAccess::kWrite);

  // Board
  platform::Platform& platform() override { return *this; }
  void SetTrace(std::ostream* trace) override { tracer_.SetOutput(trace); }
  seam::Transcript& transcript() override { return transcript_; }
  void TypeKeys(std::string_view keys) override { keys_.Type(keys); }
  void SetFixedTime(std::optional<std::int64_t> time) override { clock_.SetFixedTime(time); }
  void SetStdoutIsDevice(bool device) override { dos_.SetStdoutIsDevice(device); }
  unsigned RestartsRequested() const override { return bios_.restartsRequested(); }
  std::vector<BoardFact> Facts() const override;
  base::Status SaveState() override;

  // Platform
  platform::Ports& ports() override { return ports_; }
  platform::PhysicalMemory& memory() override { return physicalMemory_; }
  platform::Processor& processor() override { return processor_; }
  platform::LowMemory& lowMemory() override { return lowMemory_; }
  platform::Dos& dos() override { return dos_; }
  platform::Console& console() override { return console_; }
  platform::Bios& bios() override { return bios_; }
  platform::Clock& clock() override { return clock_; }
  std::optional<std::uint64_t> FirmwareRsdpAddress() override {
    if (description_.firmware.acpi && description_.firmware.acpi->efiRsdpAddress)
      return *description_.firmware.acpi->efiRsdpAddress;
    return std::nullopt;
  }

  // The board side, for the board's own tools and its firmware.
  devices::Machine& machine() { return machine_; }
  fw::BoardFirmware& firmware() override { return firmware_; }
  const fw::BoardFirmware& firmware() const { return firmware_; }
  const description::BoardDescription& description() const { return description_; }
  seam::BoardProcessor& boardProcessor() { return processor_; }
  seam::BoardLowMemory& boardLowMemory() { return lowMemory_; }
  seam::KeyboardBuffer& keyboard() { return keys_; }
  const std::optional<std::filesystem::path>& stateDir() const { return stateDir_; }

  // Where long operations (a large copy on drive C, a flash) show their progress: a
  // terminal's stream, or nothing (the default) to show none.
  void SetProgressOutput(std::ostream* out) {
    progress_ = out;
    dos_.SetProgressOutput(out);
  }
  std::ostream* progressOutput() const override { return progress_; }

 private:
  // First, so that it is released last, after the destructor has saved the state.
  std::unique_ptr<BoardLock> lock_;
  devices::CmosRtc::Contents openedCmos_;  // as the board was opened with
  description::BoardDescription description_;
  std::optional<std::filesystem::path> stateDir_;
  seam::BoardClock clock_;
  seam::Transcript transcript_;
  seam::KeyboardBuffer keys_;
  devices::Tracer tracer_;
  devices::Machine machine_;
  fw::BoardFirmware firmware_;
  seam::BoardPorts ports_;
  seam::BoardPhysicalMemory physicalMemory_;
  seam::BoardProcessor processor_;
  seam::BoardLowMemory lowMemory_;
  seam::BoardDos dos_;
  seam::BoardConsole console_;
  seam::BoardBios bios_;
  std::ostream* progress_ = nullptr;
};

}  // namespace trevlo::board::instance
