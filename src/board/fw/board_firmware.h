#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/board_facts.h"
#include "board/description/firmware_description.h"
#include "board/description/firmware_files.h"
#include "board/devices/machine.h"
#include "board/fw/acpi_builder.h"
#include "board/fw/flash_state_file.h"
#include "board/fw/image_state_file.h"
#include "board/fw/rollback_floor.h"
#include "board/fw/smm_handler.h"
#include "board/fw/variable_store.h"
#include "formats/guid.h"
#include "formats/identity_record.h"
#include "package/package_rules.h"

namespace trevlo::board::fw {

// The board's firmware: its image in the flash part, what it sets up at every start, its SMI
// handler and its variable store.
//
// The image is the instance directory's firmware.bin once the board has been flashed; before
// that it is made at every power-on from the board file: the 128 KiB of the firmware area as
// the memory images leave it, with the [identity] record laid in at its address. The image's
// last 128 KiB appear at 0xE0000-0xFFFFF (an image smaller than that ends at 0xFFFFF).
//
// At every start the firmware loads that part of the image into the firmware area, builds the
// ACPI tables into their places ([acpi] generate), and the running identity record is the
// first one with a valid checksum in the area, as the system finds it.
//
// The variable store is the instance's variables.bin, or for a board that has never run the
// [variables] entries; volatile entries are made afresh at every power-on. Every change to a
// non-volatile variable is written to variables.bin at once, atomically. A board built from
// text keeps nothing on disk.
class BoardFirmware {
 public:
  static constexpr const char* kImageStateFile = "firmware.bin";
  // On a board that trusts certificates: the rollback floor (board/fw/flash_state_file.h).
  static constexpr const char* kFlashStateFile = fw::kFlashStateFile;
  // The largest image the board's flash part holds.
  static constexpr std::uint32_t kMaxImageSize = package::kMaxImageSize;

  // Throws BoardFault when the firmware cannot be set up (its tables do not fit, its SMI
  // port is another device's, a state file is unreadable or malformed). A flash state it
  // cannot read is no fault: the board opens, and its start-up flashes nothing. `mayWrite`:
  // the command holds the board's lock alone, so an earlier monotonic_count.bin is moved
  // into flash_state.bin.
  BoardFirmware(devices::Machine& machine, const description::FirmwareDescription& description,
                description::FirmwareFiles files, std::optional<std::filesystem::path> stateDir,
                bool mayWrite = true);
  ~BoardFirmware();
  BoardFirmware(const BoardFirmware&) = delete;
  BoardFirmware& operator=(const BoardFirmware&) = delete;

  struct RunningRecord {
    std::uint32_t address = 0;
    formats::IdentityRecord record;
  };
  const std::optional<RunningRecord>& runningRecord() const { return running_; }

  VariableStore& variables() { return store_; }
  const VariableStore& variables() const { return store_; }

  // The image's size, and its part the firmware area shows: its last 128 KiB, or all of a
  // shorter image. Nothing else of it is held.
  std::uint64_t imageSize() const { return imageSize_; }
  std::span<const std::uint8_t> mappedImage() const { return mapped_; }
  bool imageFlashed() const { return flashed_; }

  // Where a flash writes its new image while the package is read: firmware.bin's temporary
  // file. nullptr for a board built from text, which keeps nothing on disk; nullptr with the
  // reason in `error` when the file cannot be made.
  std::unique_ptr<ImageStateWriter> NewImageWriter(std::string& error) const;

  // Makes the image of `size` bytes whose last part is `mapped` (its last 128 KiB, or all of a
  // shorter image) the firmware, and starts it: the firmware area, the ACPI tables and the
  // running record are the new image's. `written` (the whole image; required on a board with
  // an instance directory) becomes firmware.bin before anything else changes. False, with the
  // reason, when the image cannot be kept; the old firmware then stays.
  bool Flash(std::uint64_t size, std::vector<std::uint8_t> mapped,
             std::unique_ptr<ImageStateWriter> written, std::string& error);

  // The certificates [flash] trusted_certificate holds; nullptr without one.
  const package::CertificateSet* trustedCertificates() const {
    return files_.trustedCertificates.get();
  }
  // On a board with trusted certificates: what the next package must not fall below (the
  // flash state, and the running firmware's minimum version).
  RollbackFloor rollbackFloor() const;
  // Keeps `count` and the image's SHA-256 as the last signed flash (in flash_state.bin,
  // replaced atomically, before the image it comes with is made the firmware). False, with
  // the reason, when it cannot be kept.
  bool KeepFlashState(std::uint64_t count, const std::array<std::uint8_t, 32>& imageSha256,
                      std::string& error);

  // The state files' folder: the flush their renames owe (every state file is flushed itself
  // before its rename, so that it is wholly old or wholly new after a power cut; the folder's
  // flush makes the renames durable). Each commit pays what is owed beside its own temporary's
  // flush, before its rename, so the renames become durable in the order they are made (the
  // count before the image, the image before the request's deletion); the last is paid before
  // a command ends.
  base::FolderFlush* stateFlush() { return stateFlush_ ? &*stateFlush_ : nullptr; }
  // Pays the owed flush; false, with the reason, when the folder cannot be flushed.
  bool PayStateFlush(std::string& error);

  // The capsule GUIDs the start-up accepts: Trevlo's package GUID and those of [flash].
  bool AcceptsCapsule(const formats::Guid& guid) const;

  const std::optional<AcpiLayout>& acpiLayout() const { return acpi_; }

  void AppendFacts(std::vector<BoardFact>& facts) const;

 private:
  void InitVariables();
  void Start();

  devices::Machine& machine_;
  description::FirmwareDescription description_;
  description::FirmwareFiles files_;
  std::optional<std::filesystem::path> stateDir_;
  // The flush the renames into stateDir_ owe (base/atomic_file.h).
  std::optional<base::FolderFlush> stateFlush_;
  std::uint64_t imageSize_ = 0;
  StoredFlashState flashState_;
  std::vector<std::uint8_t> mapped_;
  bool flashed_ = false;
  std::optional<AcpiLayout> acpi_;
  std::optional<RunningRecord> running_;
  VariableStore store_;
  std::unique_ptr<SmmHandler> handler_;
  std::uint16_t handlerPort_ = 0;
};

}  // namespace trevlo::board::fw
